#!/usr/bin/env python3
"""End to end: a newcomer's first session in the real window, from an empty HOME, against the
development backend serving the full dictionary. Each step drives the interface through the DOM as
a user would, waits for what the screen then shows, and leaves a screenshot NN-step.png in the
screenshots folder. A failing step ends the run with its name, what was expected and what the screen
showed instead.

  end_to_end.py --app HARNESS --nemlo NEMLO --devserver DEVSERVER --artifact DIR --screenshots DIR

Run under `xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session --`. The window is the test
harness (the program's windowed application with the page script end_to_end.js and its test_step
command); the installed desktop entry, and so every second start that hands over a nemlo: link, is
the real nemlo executable. The program reaches the backend through a small relay that holds the
dictionary download once, part way, until its progress has been seen on screen."""
import argparse
import collections
import html.parser
import http.client
import http.server
import json
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

from test_home import make_desktop_home

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "../../../../.."))
EMAIL = "you@example.com"
STEP_TIMEOUT = 30
ARTIFACT_PATH = "/api/dictionary/artifact"


class StepFailed(Exception):
    pass


def marked(ppm, needle):
    """Whether a binary PPM capture holds `needle` (a row of marker pixels) at a pixel boundary."""
    header_end = 0
    for _ in range(4):  # "P6", width, height, maximum value
        while ppm[header_end:header_end + 1].isspace():
            header_end += 1
        while not ppm[header_end:header_end + 1].isspace():
            header_end += 1
    body = ppm[header_end + 1:]
    at = body.find(needle)
    while at != -1:
        if at % 3 == 0:
            return True
        at = body.find(needle, at + 1)
    return False


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Relay:
    """Forwards the program's requests to the backend unchanged, except that the dictionary
    artifact's body stops once, after `hold_at` of its bytes, until `release()`."""

    def __init__(self, upstream_port, hold_at):
        self.upstream_port = upstream_port
        self.hold_at = hold_at
        self.held = threading.Event()
        self.released = threading.Event()
        self.artifact_bytes = 0
        relay = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def forward(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                headers = {k: v for k, v in self.headers.items()
                           if k.lower() not in ("connection", "keep-alive", "transfer-encoding")}
                upstream = http.client.HTTPConnection("127.0.0.1", relay.upstream_port, timeout=60)
                upstream.request(self.command, self.path, body=body, headers=headers)
                answer = upstream.getresponse()
                self.send_response_only(answer.status, answer.reason)
                for key, value in answer.getheaders():
                    if key.lower() not in ("connection", "keep-alive", "transfer-encoding",
                                           "content-length"):
                        self.send_header(key, value)
                total = answer.getheader("Content-Length")
                streamed = self.path.startswith(ARTIFACT_PATH) and answer.status == 200
                if streamed and total is not None:
                    self.send_header("Content-Length", total)
                    self.end_headers()
                    relay.stream_artifact(answer, self.wfile)
                else:
                    data = answer.read()
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    if self.command != "HEAD":
                        self.wfile.write(data)
                upstream.close()

            do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = forward

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stream_artifact(self, answer, out):
        sent = 0
        while True:
            piece = answer.read(65536)
            if not piece:
                break
            out.write(piece)
            sent += len(piece)
            self.artifact_bytes = max(self.artifact_bytes, sent)
            if sent >= self.hold_at and not self.held.is_set():
                out.flush()
                self.held.set()
                # Bounded: a driver that never releases must not leave the program waiting forever.
                self.released.wait(120)
        out.flush()

    def release(self):
        self.released.set()

    def close(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()


class Window:
    """The running window: its standard output read line by line (reports and replies)."""

    def __init__(self, app, env, log_dir):
        self.env = env
        self.stderr_path = os.path.join(log_dir, "window-stderr.txt")
        self.stderr = open(self.stderr_path, "w")
        self.process = subprocess.Popen([app], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        self.lines = queue.Queue()
        self.events = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def report(self, name, timeout):
        """The next report of that name; program events met on the way are kept in `events`."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise StepFailed(f"no {name} from the window in {timeout} s")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise StepFailed(f"the window ended (exit {self.process.wait()}) before its {name}")
            if not line.startswith("REPORT "):
                continue
            body = json.loads(line[7:])
            if body.get("name") == "event":
                self.events.append(body["value"])
            if body.get("name") == name:
                return body.get("value")

    def step(self, action, timeout=STEP_TIMEOUT, **args):
        """Carries out one page step; its value, or StepFailed with what the screen showed."""
        self.process.stdin.write(json.dumps({"action": action, "timeout": timeout, **args}) + "\n")
        self.process.stdin.flush()
        reply = self.report("reply", timeout + 10)
        if not reply["ok"]:
            raise StepFailed(reply["value"])
        return reply["value"]

    def wait_event(self, predicate, what, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        seen = 0
        while True:
            for event in self.events[seen:]:
                if predicate(event):
                    return event
            seen = len(self.events)
            left = deadline - time.monotonic()
            if left <= 0:
                names = collections.Counter(event["event"] for event in self.events)
                raise StepFailed(f"no {what} within {timeout} s; events so far: {dict(names)}")
            try:
                self.report("event", min(left, 1))
            except StepFailed:
                if self.process.poll() is not None:
                    raise

    def log(self):
        text = ""
        for path in (self.stderr_path,
                     os.path.join(self.env["HOME"], ".local/share/nemlo/log/nemlo.log")):
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as file:
                    text += file.read()
        return text

    def stop(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr.close()


class FormReader(html.parser.HTMLParser):
    """The first form of a page: its action, method and fields; and the page's links by id."""

    def __init__(self):
        super().__init__()
        self.form = None
        self.fields = []
        self.links = {}

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "form" and self.form is None:
            self.form = attrs
        elif tag == "input" and self.form is not None:
            self.fields.append(attrs)
        elif tag == "a" and "id" in attrs:
            self.links[attrs["id"]] = attrs.get("href", "")


class EndToEnd:
    def __init__(self, args):
        self.args = args
        self.home = tempfile.mkdtemp(prefix="nemlo-end-to-end-")
        self.shots = args.screenshots
        shutil.rmtree(self.shots, ignore_errors=True)
        os.makedirs(self.shots)
        self.number = 0
        self.last_shot = None
        self.window = None
        self.devserver = None
        self.relay = None

    # Set-up: an empty HOME whose desktop knows a browser (that only records what it is asked to
    # open) and the program, installed as a newcomer's scripts/run installs it.
    def prepare_home(self):
        data, config = make_desktop_home(self.home)
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=data, XDG_CONFIG_HOME=config,
                        NO_AT_BRIDGE="1", GTK_A11Y="none")
        self.env.pop("XDG_DATA_DIRS", None)
        subprocess.run(["bash", os.path.join(ROOT, "packaging/install-for-user"), self.args.nemlo],
                       env=self.env, check=True, capture_output=True, timeout=60)
        with open(os.path.join(config, "mimeapps.list")) as file:
            if "x-scheme-handler/nemlo=com.corvantel.nemlo.desktop" not in file.read():
                # xdg-mime leaves the default alone on some desktops; say it as it would.
                with open(os.path.join(config, "mimeapps.list"), "a") as out:
                    out.write("x-scheme-handler/nemlo=com.corvantel.nemlo.desktop\n")

    def start_backend(self):
        artifact = os.path.join(self.args.artifact, "artifact.bin")
        if not os.path.exists(artifact):
            raise StepFailed(f"no dictionary artifact at {artifact}")
        port = free_port()
        # No default user: the sign-in page asks for the address, as it does a newcomer.
        self.backend_log = open(os.path.join(self.shots, "backend.log"), "w")
        self.devserver = subprocess.Popen(
            [self.args.devserver, "--port", str(port), "--db", os.path.join(self.home, "dev.db"),
             "--artifact", self.args.artifact],
            stdout=subprocess.PIPE, stderr=self.backend_log, text=True)
        for line in self.devserver.stdout:
            if line.startswith("serving"):
                break
        else:
            raise StepFailed("the development backend did not start")
        self.dev_port = port
        self.relay = Relay(port, hold_at=os.path.getsize(artifact) * 2 // 5)
        self.env["NEMLO_TEST_BACKEND"] = f"http://127.0.0.1:{self.relay.port}"

    def screenshot(self, name, settled=True):
        """The screen once it shows the step: the page sets a marker of a colour of its own for this
        shot, and the screen is captured until the marker is in it (WebKit may put a frame on
        the screen a while after the page has changed)."""
        self.number += 1
        path = os.path.join(self.shots, f"{self.number:02d}-{name}.png")
        rgb = [(self.number * 53) % 200 + 20, 3, 251 - self.number % 7]
        if settled:
            self.window.step("mark", rgb=rgb)
        needle = bytes(rgb) * 3
        asked = time.monotonic()
        deadline = asked + STEP_TIMEOUT
        while True:
            shot = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                                  check=True, capture_output=True, timeout=30).stdout
            if not settled or marked(shot, needle):
                break
            if time.monotonic() > deadline:
                raise StepFailed(f"the screen did not show the page's state for {name} within "
                                 f"{STEP_TIMEOUT} s")
        subprocess.run(["convert", "ppm:-", path], input=shot, check=True, timeout=30)
        self.last_shot = path
        shown = os.path.relpath(path, ROOT) if path.startswith(ROOT) else path
        print(f"  screenshot {shown} (on screen after {time.monotonic() - asked:.2f} s)")

    def dev_json(self, method, path, body=None, token=None):
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = f"Bearer {token}"
        request = urllib.request.Request(
            f"http://127.0.0.1:{self.dev_port}{path}", method=method, headers=headers,
            data=json.dumps(body).encode() if body is not None else None)
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read() or b"null")

    def browser_log(self):
        path = os.path.join(self.home, "browser.log")
        if not os.path.exists(path):
            return []
        with open(path) as file:
            return file.read().split()

    # The steps, in a newcomer's order.
    def first_start(self):
        self.window = Window(self.args.app, dict(self.env, NEMLO_TEST_SCRIPT=os.path.join(
            HERE, "end_to_end.js")), self.home)
        self.window.report("ready", 60)
        self.window.step("wait", selector='[data-screen="onboard-locale"]')
        self.screenshot("first-start-language")

    def onboarding(self):
        w = self.window
        w.step("choose", selector="#onboard-locale", value="en")
        w.step("click", selector='[data-screen="onboard-locale"] a', text="Continue")
        w.step("wait", selector='[data-screen="onboard-dictionaries"]')
        self.screenshot("onboarding-dictionaries")
        checked = w.step("count", selector='[data-screen="onboard-dictionaries"] input:checked')
        if checked != 1:
            raise StepFailed(f"expected English-Japanese alone checked at first, found {checked}")
        # English-English as well as the checked English-Japanese, then on: the download starts.
        w.step("click", selector='input[name="eng"]')
        w.step("click", selector='[data-screen="onboard-dictionaries"] button[type="submit"]',
               text="Continue")
        w.step("wait", selector='[data-screen="onboard-login"]', timeout=60)
        self.screenshot("onboarding-sign-in")
        w.step("click", selector='[data-screen="onboard-login"] a', text="I'll sign up later")
        w.step("wait", selector='[data-screen="dictionary"]')

    def dictionary_download(self):
        w = self.window
        if not self.relay.held.wait(STEP_TIMEOUT):
            raise StepFailed("the program never downloaded the dictionary artifact")
        shown = w.step("wait", selector='section[role="status"] p',
                       text="Downloading the dictionary... ")
        percent = int(re.search(r"(\d+)%", shown).group(1)) if re.search(r"\d+%", shown) else 0
        if not 0 < percent < 100:
            raise StepFailed(f"the download sheet shows no progress part way: {shown!r}")
        self.screenshot("dictionary-downloading")
        self.relay.release()
        w.step("wait", selector='section[role="status"] p', text="Installing the dictionary",
               timeout=120)
        self.screenshot("dictionary-installing")
        done = w.wait_event(lambda e: e["event"] == "dictionary_sync_status" and
                            e["payload"]["provisioned"], "provisioned dictionary status", 300)
        if done["payload"]["error"] is not None:
            raise StepFailed(f"the dictionary install reported {done['payload']['error']}")
        statuses = [e["payload"] for e in w.events if e["event"] == "dictionary_sync_status"]
        downloaded = [s["downloaded_mb"] for s in statuses if s["phase"] == "downloading" and
                      s["downloaded_mb"]]
        if not downloaded or downloaded != sorted(downloaded):
            raise StepFailed(f"no rising download progress in the statuses: {statuses}")
        print(f"  {len(statuses)} statuses; downloaded {downloaded[-1]} of "
              f"{statuses[-2].get('total_mb') or downloaded[-1]} MB; artifact "
              f"{self.relay.artifact_bytes} bytes")
        w.step("wait", selector='[data-screen="dictionary"] [data-part="start"]')
        w.step("gone", selector='section[role="status"]')
        self.screenshot("dictionary-ready")

    def search(self):
        w = self.window
        field = 'form[role="search"] input'
        sense = '[data-screen="dictionary"] [data-part="sense"]'
        # A Japanese word in the English-Japanese dictionary: its English translations.
        w.step("type", selector=field, value="自転車", enter=True)
        w.step("wait", selector='[data-part="results"] a', text="自転車")
        w.step("wait", selector=sense, text="bicycle")
        self.screenshot("search-japanese-word")
        w.step("type", selector=field, value="bicycle", enter=True)
        w.step("wait", selector='[data-part="results"] a', text="bicycle")
        w.step("wait", selector='[data-screen="dictionary"] [data-part="headword"]', text="bicycle")
        # An English word in the English-Japanese dictionary: its Japanese translations.
        w.step("wait", selector=sense, text="自転車")
        w.step("wait", selector='[data-screen="dictionary"] button', text="Save")
        self.screenshot("search-english-word")
        # The same search in the English-English dictionary: its definitions.
        w.step("click", selector='[data-tab="eng"]')
        w.step("wait", selector=sense, text="a wheeled vehicle that has two wheels")
        self.screenshot("search-english-definitions")
        w.step("click", selector='[data-tab="eng-jpn"]')
        w.step("wait", selector='[data-tab="eng-jpn"][aria-current="page"]')
        w.step("wait", selector='[data-screen="dictionary"] button', text="Save")

    def save_card(self):
        w = self.window
        w.step("click", selector='[data-screen="dictionary"] button', text="Save")
        w.step("wait", selector='[data-screen="dictionary"] button', text="Unsave")
        w.step("wait", selector='[data-part="review-badge"]')
        self.screenshot("card-saved")

    def review(self):
        w = self.window
        w.step("click", selector='[data-part="titlebar"] a', text="Review")
        w.step("wait", selector='[data-view="picker"]')
        self.screenshot("review-picker")
        w.step("click", selector='[data-view="picker"] button', text="Start")
        w.step("wait", selector='[data-part="question"]', text="bicycle")
        self.screenshot("review-question")
        w.step("click", selector="button", text="Show Answer")
        w.step("wait", selector='[data-part="answer"]')
        self.screenshot("review-answer")
        w.step("click", selector='button[aria-label="Easy"]')
        w.step("wait", selector='[data-view="complete"]')
        self.screenshot("review-complete")
        w.step("click", selector='[data-view="complete"] button', text="Done for today")

    def sign_in(self):
        w = self.window
        w.step("click", selector='[data-part="titlebar"] a[aria-label="Settings"]')
        w.step("click", selector='[data-part="sign-in"] button', text="Log in")
        w.step("wait", selector="dialog[open]", text="Finish logging in in your browser")
        self.screenshot("sign-in-waiting")
        # The browser was asked to open the sign-in page; fetch it and submit its form as the
        # browser would, then open the nemlo: link the page sends it on to, as the desktop does.
        deadline = time.monotonic() + STEP_TIMEOUT
        while not any("/authorize?" in url for url in self.browser_log()):
            if time.monotonic() > deadline:
                raise StepFailed(f"the browser was never asked for the sign-in page: "
                                 f"{self.browser_log()}")
            time.sleep(0.1)
        page_url = next(url for url in self.browser_log() if "/authorize?" in url)
        with urllib.request.urlopen(page_url, timeout=10) as answer:
            form = FormReader()
            form.feed(answer.read().decode())
        if form.form is None:
            raise StepFailed(f"the sign-in page {page_url} has no form")
        fields = {f["name"]: f.get("value", "") for f in form.fields if f.get("name")}
        fields["email"] = EMAIL
        target = urllib.parse.urljoin(page_url, form.form.get("action", ""))
        with urllib.request.urlopen(f"{target}?{urllib.parse.urlencode(fields)}",
                                    timeout=10) as answer:
            signed = FormReader()
            signed.feed(answer.read().decode())
        link = signed.links.get("return", "")
        if not link.startswith("nemlo://auth?"):
            raise StepFailed(f"the sign-in page sent the browser on to {link!r}")
        opened = subprocess.run(["gio", "open", link], env=self.env, capture_output=True,
                                text=True, timeout=STEP_TIMEOUT)
        if opened.returncode != 0:
            raise StepFailed(f"the desktop could not open the nemlo: link: {opened.stderr}")
        w.wait_event(lambda e: e["event"] in ("login_complete", "login_failed"), "sign-in outcome")
        if any(e["event"] == "login_failed" for e in w.events):
            raise StepFailed("the program reported login_failed")
        w.step("wait", selector='[data-screen="settings-general"]', text=EMAIL)
        self.screenshot("signed-in")

    def sync(self):
        w = self.window
        w.wait_event(lambda e: e["event"] == "cards_sync_completed", "completed card sync", 60)
        # The backend now holds what was made before signing in: the card and its review.
        token = self.dev_json("POST", "/__dev/users", {"email": EMAIL})["token"]
        cards = self.dev_json("GET", "/api/cards/modifications", token=token)
        reviews = self.dev_json("GET", "/api/reviews/modifications", token=token)
        card_list, review_list = cards["entries"], reviews["entries"]
        if len(card_list) != 1 or len(review_list) != 1 or \
                review_list[0]["card_id"] != card_list[0]["id"]:
            raise StepFailed(f"after the sync the backend holds cards {cards} and reviews {reviews}")
        self.backend_log.flush()
        with open(self.backend_log.name) as file:
            refused = [line.strip() for line in file if re.search(r"-> [45]\d\d", line)]
        if refused:
            raise StepFailed(f"the backend refused requests of the session: {refused}")
        w.step("click", selector='[data-part="titlebar"] a[aria-label="Flashcards"]')
        w.step("click", selector='[data-screen="cards"] a', text="bicycle")
        w.step("wait", selector='[data-screen="card"]', text="Learning")
        self.screenshot("synced-flashcard")

    def run(self):
        steps = [("first start", self.first_start), ("onboarding", self.onboarding),
                 ("dictionary download", self.dictionary_download), ("search", self.search),
                 ("save a card", self.save_card), ("review", self.review),
                 ("sign in", self.sign_in), ("sync", self.sync)]
        for number, (name, action) in enumerate(steps, 1):
            print(f"step {number}/{len(steps)}: {name}", flush=True)
            started = time.monotonic()
            try:
                action()
            except StepFailed as failure:
                self.fail(number, name, str(failure))
                return 1
            except Exception as failure:  # anything else is a fault of this run too: say where
                self.fail(number, name, f"{type(failure).__name__}: {failure}")
                return 1
            print(f"  done in {time.monotonic() - started:.1f} s", flush=True)
        print(f"end to end: all {len(steps)} steps passed; screenshots in {self.shots}")
        return 0

    def fail(self, number, name, message):
        try:
            self.screenshot("failed", settled=False)
        except Exception:
            pass
        print(f"END TO END FAILED at step {number} ({name}): {message}", file=sys.stderr)
        if self.window:
            print("--- the program's log (last 60 lines) ---", file=sys.stderr)
            print("\n".join(self.window.log().splitlines()[-60:]), file=sys.stderr)

    def close(self):
        if self.window:
            self.window.stop()
            # The program's log beside the screenshots, for a look after a run (the HOME goes).
            with open(os.path.join(self.shots, "program.log"), "w") as file:
                file.write(self.window.log())
        if self.relay:
            self.relay.close()
        if self.devserver:
            self.devserver.terminate()
            self.devserver.wait(10)
            self.devserver.stdout.close()
            self.backend_log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--app", "--nemlo", "--devserver", "--artifact", "--screenshots"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    run = EndToEnd(args)
    try:
        run.prepare_home()
        run.start_backend()
        return run.run()
    except StepFailed as failure:
        print(f"END TO END FAILED while setting up: {failure}", file=sys.stderr)
        return 1
    finally:
        run.close()


if __name__ == "__main__":
    sys.exit(main())
