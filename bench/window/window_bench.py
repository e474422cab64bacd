#!/usr/bin/env python3
"""Window benchmarks: the program's window family (the window process and its WebKit processes)
beside a bare WebKitGTK window of the same size and settings, measured in the same run, the two
alternated.

  window_bench.py idle    --harness H --bare B --devserver D --artifact DIR [--rounds N]
  window_bench.py session --harness H --bare B --devserver D --artifact DIR
                          [--searches 500 --entries 100 --cards 50]

Every round starts from an empty HOME with a development backend of its own on a free loopback
port serving the dictionary artifact in DIR. The window is onboarded as a newcomer would be, the
dictionary is installed, and only then is anything measured. Memory is the proportional set size
(PSS, from /proc/PID/smaps_rollup) summed over the process and all its descendants, so pages shared
between the processes count once.

idle: time to the interface's first render, then the family's PSS idle on the dictionary screen
after a search. session: a long session driven through the page (searches of mixed kinds, entries
opened, cards saved and graded), the family's PSS after the first search and at the end.

Run under `xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session --` (bench/run-window does)."""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "../.."))
sys.path.insert(0, os.path.join(ROOT, "apps/desktop/backend/shell_tests/window"))
from end_to_end import StepFailed, Window, free_port  # noqa: E402
from test_home import make_desktop_home  # noqa: E402

IDLE_SECONDS = 5
# What the program's own memory may add beyond the bare window: at most four pooled connections,
# each with a 16 MiB page cache for user.db and one for the dictionary.
DATABASE_CACHES_MIB = 4 * 2 * 16


def pss_kib(pid, field="Pss:"):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def family(pid):
    """The process and every descendant (WebKit's web and network processes)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def family_pss_mib(pid):
    return sum(pss_kib(member) for member in family(pid)) / 1024


def family_breakdown(pid):
    """Each member's PSS by its name, for the report: where the memory is."""
    parts = {}
    for member in family(pid):
        try:
            with open(f"/proc/{member}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        anon, file, shared = (pss_kib(member, f) / 1024 for f in ("Pss_Anon:", "Pss_File:", "Pss_Shmem:"))
        total = parts.get(name, (0, 0, 0, 0))
        parts[name] = (total[0] + anon + file + shared, total[1] + anon, total[2] + file, total[3] + shared)
    return ", ".join(f"{name} {t:.0f} (anonymous {a:.0f}, file {f:.0f}, shared {s:.0f})"
                     for name, (t, a, f, s) in sorted(parts.items()) if t >= 1)


class Home:
    """An empty HOME with its own development backend serving the artifact."""

    def __init__(self, args):
        self.path = tempfile.mkdtemp(prefix="nemlo-bench-")
        data, config = make_desktop_home(self.path)
        self.env = dict(os.environ, HOME=self.path, XDG_DATA_HOME=data, XDG_CONFIG_HOME=config,
                        NO_AT_BRIDGE="1", GTK_A11Y="none")
        port = free_port()
        self.log = open(os.path.join(self.path, "backend.log"), "w")
        self.backend = subprocess.Popen(
            [args.devserver, "--port", str(port), "--db", os.path.join(self.path, "dev.db"),
             "--artifact", args.artifact], stdout=subprocess.PIPE, stderr=self.log, text=True)
        for line in self.backend.stdout:
            if line.startswith("serving"):
                break
        else:
            raise StepFailed("the development backend did not start")
        self.env["NEMLO_TEST_BACKEND"] = f"http://127.0.0.1:{port}"
        script = os.path.join(self.path, "bench-page.js")
        with open(script, "w") as out:
            for part in (os.path.join(HERE, "first_render.js"),
                         os.path.join(ROOT, "apps/desktop/backend/shell_tests/window/end_to_end.js")):
                with open(part) as source:
                    out.write(source.read() + "\n")
        self.env["NEMLO_TEST_SCRIPT"] = script

    def close(self):
        self.backend.terminate()
        self.backend.wait(10)
        self.backend.stdout.close()
        self.log.close()
        shutil.rmtree(self.path, ignore_errors=True)


def bare_window_pss_mib(args):
    """The bare window's family PSS once it is idle on its page."""
    data = tempfile.mkdtemp(prefix="nemlo-bench-bare-")
    window = subprocess.Popen([args.bare, data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        if window.stdout.readline().strip() != "idle":
            raise StepFailed("the bare window ended before it was idle")
        return family_pss_mib(window.pid)
    finally:
        window.stdin.close()
        window.wait(10)
        shutil.rmtree(data, ignore_errors=True)


def first_render_seconds(window):
    """Waits for the interface's first render and the step runner's "ready"; the render's time."""
    render, ready = None, False
    while render is None or not ready:
        line = window.lines.get(timeout=60)
        if line is None:
            raise StepFailed("the window ended before its first render")
        if line.startswith("MARK first_render"):
            render = float(line.split()[2])
        elif line.startswith("REPORT ") and json.loads(line[7:]).get("name") == "ready":
            ready = True
    return render


def onboard_and_install(window):
    """A newcomer's onboarding with both English dictionaries; returns once they are installed."""
    window.step("choose", selector="#onboard-locale", value="en")
    window.step("click", selector='[data-screen="onboard-locale"] a, [data-screen="onboard-locale"] button',
                text="Continue")
    window.step("click", selector='input[name="eng"]')
    window.step("click", selector='[data-screen="onboard-dictionaries"] button[type="submit"]',
                text="Continue")
    window.step("click", selector='[data-screen="onboard-login"] a, [data-screen="onboard-login"] button',
                text="I'll sign up later", timeout=60)
    window.step("wait", selector='[data-screen="dictionary"]')
    done = window.wait_event(lambda e: e["event"] == "dictionary_sync_status" and
                             e["payload"]["provisioned"], "an installed dictionary", 600)
    if done["payload"]["error"] is not None:
        raise StepFailed(f"the dictionary install reported {done['payload']['error']}")
    window.step("gone", selector='section[role="status"]', timeout=60)


RESULTS = '[data-part="results"] a, [data-part="no-results"]'


def search(window, query):
    window.step("type", selector='form[role="search"] input', value=query, enter=True)
    window.step("wait", selector=RESULTS)


def idle_round(args):
    home = Home(args)
    window = Window(args.harness, home.env, home.path)
    try:
        render = first_render_seconds(window)
        onboard_and_install(window)
        search(window, "dog")
        time.sleep(IDLE_SECONDS)
        return render, family_pss_mib(window.process.pid)
    finally:
        window.stop()
        home.close()


def run_idle(args):
    renders, programs, bares = [], [], []
    for _ in range(args.rounds):
        bares.append(bare_window_pss_mib(args))
        render, program = idle_round(args)
        renders.append(render)
        programs.append(program)
    ratios = [p / b for p, b in zip(programs, bares)]
    print(f"first render: median {statistics.median(renders):.3f} s, min {min(renders):.3f} s, "
          f"max {max(renders):.3f} s ({args.rounds} rounds, fresh HOME each)")
    print(f"idle after a search, dictionary installed: program family PSS median "
          f"{statistics.median(programs):.1f} MiB (min {min(programs):.1f}); bare WebKitGTK window "
          f"median {statistics.median(bares):.1f} MiB (min {min(bares):.1f}); ratio median "
          f"{statistics.median(ratios):.2f} (min {min(ratios):.2f})")


def session_queries(count, seed=7):
    """Searches of mixed kinds: English words, prefixes of one to three letters, Japanese words in
    kana and kanji, two-word phrases and texts that match nothing, in a seeded order."""
    english = [line.strip() for line in open("/usr/share/dict/words", encoding="utf-8")
               if line.strip().isalpha() and line.strip().islower() and 3 <= len(line.strip()) <= 9]
    japanese = ["猫", "犬", "行く", "食べる", "見る", "ねこ", "いぬ", "たべる", "本", "学校", "先生",
                "水", "電車", "自転車", "ありがとう", "きれい", "大きい", "小さい", "日本語", "友達",
                "会社", "時間", "天気", "雨", "雪", "山", "川", "海", "空", "花"]
    phrases = ["look up", "go on", "take off", "give up", "run out", "set up", "break down"]
    rng = random.Random(seed)
    kinds = ["english"] * 8 + ["prefix"] * 4 + ["japanese"] * 4 + ["phrase"] * 2 + ["nothing"] * 2
    queries = []
    for index in range(count):
        kind = rng.choice(kinds)
        if kind == "english":
            queries.append(rng.choice(english))
        elif kind == "prefix":
            queries.append(rng.choice(english)[:rng.randint(1, 3)])
        elif kind == "japanese":
            queries.append(rng.choice(japanese))
        elif kind == "phrase":
            queries.append(rng.choice(phrases))
        else:
            queries.append(f"zqx{index}vv")
    return queries


SAVE = '[data-screen="dictionary"] button:not([aria-label])'


def save_shown_entry(window):
    """Saves the entry on screen when it is not saved yet; True when it saved one."""
    try:
        window.step("click", selector=SAVE, text="Save", timeout=2)
    except StepFailed:
        return False
    window.step("wait", selector='[data-screen="dictionary"] button', text="Unsave")
    return True


def grade_due_cards(window, limit):
    """Reviews due cards through the review screen, each graded Easy; returns how many."""
    graded = 0
    for _ in range(10):
        window.step("click", selector='[data-part="titlebar"] a', text="Review")
        window.step("wait", selector='[data-view="picker"], [data-view="complete"]')
        try:
            window.step("click", selector='[data-view="picker"] button', text="Start", timeout=3)
        except StepFailed:
            return graded
        while graded < limit:
            try:
                window.step("click", selector="button", text="Show Answer", timeout=5)
            except StepFailed:
                break
            window.step("click", selector='button[aria-label="Easy"]')
            graded += 1
        if graded >= limit:
            return graded
    return graded


def run_session(args):
    queries = session_queries(args.searches)
    bare_before = bare_window_pss_mib(args)
    home = Home(args)
    window = Window(args.harness, home.env, home.path)
    try:
        first_render_seconds(window)
        onboard_and_install(window)
        search(window, "dog")
        time.sleep(IDLE_SECONDS)
        after_first = family_pss_mib(window.process.pid)
        first_parts = family_breakdown(window.process.pid)
        started = time.monotonic()
        opened = saved = 0
        for index, query in enumerate(queries):
            search(window, query)
            if index % 5 == 0 and opened < args.entries:
                shown = window.step("count", selector='[data-part="results"] li')
                if shown:
                    window.step("click", selector=f'[data-part="results"] li:nth-child({index % shown + 1}) a')
                    window.step("wait", selector='[data-screen="dictionary"] [data-part="headword"]')
                    opened += 1
                    if saved < args.cards and save_shown_entry(window):
                        saved += 1
        graded = grade_due_cards(window, args.cards)
        search(window, "dog")
        time.sleep(IDLE_SECONDS)
        at_end = family_pss_mib(window.process.pid)
        end_parts = family_breakdown(window.process.pid)
        minutes = (time.monotonic() - started) / 60
    finally:
        window.stop()
        home.close()
    bare_after = bare_window_pss_mib(args)
    bare = statistics.mean([bare_before, bare_after])
    growth = (at_end - after_first) / after_first
    bound = 1.2 * bare + DATABASE_CACHES_MIB
    print(f"session: {len(queries)} searches, {opened} entries opened, {saved} cards saved, "
          f"{graded} graded in {minutes:.1f} min")
    print(f"program family PSS: {after_first:.1f} MiB after the first search, {at_end:.1f} MiB at "
          f"the end: growth {growth * 100:+.1f} % (goal under 15 %)")
    print(f"  after the first search (MiB): {first_parts}")
    print(f"  at the end (MiB): {end_parts}")
    print(f"bare WebKitGTK window PSS: {bare_before:.1f} MiB before, {bare_after:.1f} MiB after; "
          f"1.2 x bare + database caches ({DATABASE_CACHES_MIB} MiB) = {bound:.1f} MiB; the end's "
          f"PSS is {at_end / bound:.2f} of it")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["idle", "session"])
    for name in ("--harness", "--bare", "--devserver", "--artifact"):
        parser.add_argument(name, required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--searches", type=int, default=500)
    parser.add_argument("--entries", type=int, default=100)
    parser.add_argument("--cards", type=int, default=50)
    args = parser.parse_args()
    try:
        if args.mode == "idle":
            run_idle(args)
        else:
            run_session(args)
    except StepFailed as failure:
        print(f"window benchmark failed: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
