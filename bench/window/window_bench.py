#!/usr/bin/env python3
"""Window benchmark: time from process start to the interface's first render (a mark the page
sends), and the resident memory of the window process and its WebKit processes, idle on the
dictionary screen. Runs the window harness in a fresh HOME, ROUNDS times.

  window_bench.py HARNESS [ROUNDS]    (under xvfb-run -a dbus-run-session --)"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def family(pid):
    """The process and every descendant (WebKit's web and network processes)."""
    found = [pid]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            if parent == pid:
                found.extend(family(int(entry)))
    return found


def one_round(harness, warm):
    home = tempfile.mkdtemp(prefix="nemlo-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CONFIG_HOME=f"{home}/.config", NO_AT_BRIDGE="1", GTK_A11Y="none",
               NEMLO_TEST_SCRIPT=os.path.join(HERE, "first_render.js"))
    app = subprocess.Popen([harness], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True)
    first_render = None
    try:
        for line in app.stdout:
            if line.startswith("MARK first_render"):
                first_render = float(line.split()[2])
            if line.startswith("REPORT") and '"idle"' in line:
                break
        pids = family(app.pid)
        total = sum(rss_kib(pid) for pid in pids)
        own = rss_kib(app.pid)
        return first_render, own, total
    finally:
        app.terminate()
        app.wait(10)
        shutil.rmtree(home, ignore_errors=True)


def main():
    harness = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    one_round(harness, False)  # warms the file cache and WebKit's own caches on disk
    renders, owns, totals = [], [], []
    for _ in range(rounds):
        render, own, total = one_round(harness, True)
        renders.append(render)
        owns.append(own)
        totals.append(total)
    print(f"first render: median {statistics.median(renders):.3f} s, "
          f"min {min(renders):.3f} s, max {max(renders):.3f} s ({rounds} rounds)")
    print(f"idle on /dict/eng: window process {statistics.median(owns) / 1024:.1f} MiB RSS, "
          f"with its WebKit processes {statistics.median(totals) / 1024:.1f} MiB RSS")


if __name__ == "__main__":
    main()
