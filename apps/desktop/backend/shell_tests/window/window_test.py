#!/usr/bin/env python3
"""Window tests: the real windowed application (HOME in a temporary folder) under Xvfb and a
private D-Bus session, against the development backend, driven by a page script.

  window_test.py --app APP --devserver DEVSERVER --update-key KEY --screenshots DIR

Run under `xvfb-run -a dbus-run-session --`. Every wait is for a positive signal, with a generous
time-out."""
import argparse
import hashlib
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from test_home import make_desktop_home

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "../../../../.."))
ARGS = None
DEV_PORT = 0  # a free port per test, named to the program by NEMLO_TEST_BACKEND
TIMEOUT = 20


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


class Program:
    """One run of the application: its standard output read line by line, stderr to a file."""

    def __init__(self, env, args=(), script=None, exe=None):
        self.env = dict(env)
        if script:
            self.env["NEMLO_TEST_SCRIPT"] = os.path.join(HERE, script)
        self.stderr_path = os.path.join(env["HOME"], f"stderr-{time.monotonic_ns()}.txt")
        self.process = subprocess.Popen(
            [exe or ARGS.app, *args], env=self.env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=self._stderr(), text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _stderr(self):
        self.stderr_file = open(self.stderr_path, "w")
        return self.stderr_file

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next_line(self, timeout=TIMEOUT):
        line = self.lines.get(timeout=timeout)
        if line is not None:
            self.seen.append(line)
        return line

    def report(self, name, timeout=TIMEOUT):
        """The value of the next report of that name (other lines are kept in `seen`)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.next_line(max(0.1, deadline - time.monotonic()))
            if line is None:
                raise AssertionError(f"program ended before report {name}: {self.log()}")
            if line.startswith("REPORT "):
                body = json.loads(line[7:])
                if body.get("name") == name:
                    return body.get("value")
        raise AssertionError(f"no report {name} in {timeout} s: {self.seen}")

    def event(self, name, timeout=TIMEOUT):
        """The next program event of that name that the page received."""
        deadline = time.monotonic() + timeout
        while True:
            report = self.report("event", max(0.1, deadline - time.monotonic()))
            if report["event"] == name:
                return report

    def reports_for(self, seconds):
        """Every report that arrives within the next `seconds`."""
        found = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                line = self.next_line(max(0.05, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            if line.startswith("REPORT "):
                found.append(json.loads(line[7:]))
        return found

    def step(self, **step):
        self.process.stdin.write(json.dumps(step) + "\n")
        self.process.stdin.flush()
        return self.report("reply")

    def log(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as file:
            text = file.read()
        log_file = os.path.join(self.env["HOME"], ".local/share/nemlo/log/nemlo.log")
        if os.path.exists(log_file):
            with open(log_file, encoding="utf-8", errors="replace") as file:
                text += file.read()
        return text

    def stop(self):
        for stream in (self.process.stdin,):
            try:
                stream.close()
            except OSError:
                pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.stderr_file.close()


class WindowTest(unittest.TestCase):
    """A fresh HOME with a test browser as the default handler of web links, and the backend."""

    artifact = None  # a folder with a small dictionary artifact, for the tests that serve one

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="nemlo-window-")
        data, config = make_desktop_home(self.home)
        global DEV_PORT
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            DEV_PORT = probe.getsockname()[1]
        self.env = dict(os.environ, NEMLO_TEST_BACKEND=f"http://127.0.0.1:{DEV_PORT}", HOME=self.home, XDG_DATA_HOME=data, XDG_CONFIG_HOME=config,
                        NO_AT_BRIDGE="1", GTK_A11Y="none", NEMLO_TEST_APP=ARGS.app)
        self.env.pop("XDG_DATA_DIRS", None)
        self.programs = []
        self.devserver = subprocess.Popen(
            [ARGS.devserver, "--port", str(DEV_PORT), "--db", os.path.join(self.home, "dev.db"),
             "--user", "you@example.com", "--update-key", ARGS.update_key,
             *(["--artifact", self.artifact] if self.artifact else [])],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for line in self.devserver.stdout:
            if line.startswith("serving"):
                break
        else:
            self.fail(f"the development backend did not start on port {DEV_PORT}")

    def tearDown(self):
        for program in self.programs:
            program.stop()
        self.devserver.terminate()
        self.devserver.wait(10)
        self.devserver.stdout.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, *args, script="listen_events.js", exe=None, env=None):
        program = Program(env or self.env, args, script, exe)
        self.programs.append(program)
        return program

    def dev(self, method, path, body=None):
        request = urllib.request.Request(
            f"http://127.0.0.1:{DEV_PORT}{path}", method=method,
            data=json.dumps(body).encode() if body is not None else None,
            headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status

    def browser_log(self):
        path = os.path.join(self.home, "browser.log")
        if not os.path.exists(path):
            return []
        with open(path) as file:
            return file.read().split()

    def screenshot(self, name):
        os.makedirs(ARGS.screenshots, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(ARGS.screenshots, name)],
                       check=True, timeout=30)


class BridgeTest(WindowTest):
    def test_page_calls_commands_and_foreign_messages_are_refused(self):
        app = self.start(script="shell_basics.js")
        self.assertEqual(app.report("echo"), {"text": "h\u00e9llo \u2028 </script>", "n": 1})
        self.assertEqual(app.report("unknown"), "Command no_such_command not found")
        self.assertEqual(app.report("events"), {"count": 200, "received": 200, "ordered": True})
        self.assertIn("file:", app.report("opener_refused"))
        self.assertTrue(app.report("new_window"))
        self.assertEqual(app.report("platform"), "linux")
        self.assertFalse(app.report("replaceable"))
        self.assertTrue(app.report("styled"))
        self.assertTrue(app.report("location").startswith("nemlo-app://localhost/"))
        self.assertTrue(app.report("done"))
        self.assertNotIn("forged", "\n".join(app.seen))
        self.assertIn("refused a shell message", app.log())
        # The page stayed; the web page went to the browser, the refused window nowhere.
        deadline = time.monotonic() + TIMEOUT
        while not self.browser_log() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.browser_log(), ["https://example.com/elsewhere"])

    def test_every_service_answers_arguments_of_the_wrong_kind_with_an_error(self):
        app = self.start(script="service_kinds.js")
        answers = app.report("answers", timeout=60)
        self.assertEqual(len(answers), 13)
        for answer in answers:
            with self.subTest(answer["cmd"]):
                self.assertFalse(answer["ok"], answer)
                self.assertIsInstance(answer["error"], str)
                self.assertNotEqual(answer["error"], "no reply", answer)
        self.assertEqual(app.report("alive"), {"still": "here"})

    def test_the_window_shows_the_interface(self):
        app = self.start()
        app.report("ready")
        shown = app.step(action="wait_render")
        # A first start without dictionaries opens the onboarding.
        self.assertEqual(shown, {"ok": True, "value": "onboard-locale"})
        time.sleep(0.5)  # one more paint reaches the screen
        self.screenshot("window.png")

    def test_the_window_buttons_sit_over_the_page_with_no_gtk_title_bar(self):
        app = self.start()
        app.report("ready")
        app.step(action="wait_render")
        frame = app.step(action="invoke", cmd="test_window_frame")["value"]
        page = app.step(action="page_size")["value"]
        self.assertFalse(frame["title_bar_shown"])
        self.assertTrue(frame["client_side"], "the edges resize the window")
        # The page fills the whole window: nothing above it.
        self.assertEqual(frame["view"], frame["window"])
        self.assertEqual([page["width"], page["height"]], frame["view"])
        buttons = frame["buttons"]
        self.assertEqual([b["name"] for b in buttons], ["minimize", "maximize", "close"])
        for button in buttons:
            self.assertTrue(button["visible"], button)
            # Over the page's bar (44 px high at the default text size), in its right end.
            self.assertGreaterEqual(button["y"], 0, button)
            self.assertLessEqual(button["y"] + button["height"], 44, button)
            self.assertGreaterEqual(button["x"], page["width"] - 104, button)
            self.assertLessEqual(button["x"] + button["width"], page["width"], button)
        self.assertEqual(sorted(buttons, key=lambda b: b["x"]), buttons)
        self.screenshot("window-frame.png")
        # The window closes before the reply could reach the page.
        app.process.stdin.write(json.dumps({"action": "invoke", "cmd": "test_click_window_button",
                                            "args": {"name": "close"}}) + "\n")
        app.process.stdin.flush()
        self.assertEqual(app.process.wait(TIMEOUT), 0, "the close button ends the application")

    def test_preferences_in_local_storage_survive_a_restart(self):
        app = self.start()
        app.report("ready")
        self.assertTrue(app.step(action="set_storage", key="theme", value="dark")["ok"])
        app.stop()
        self.assertTrue(os.path.isdir(os.path.join(self.home, ".local/share/nemlo/webkit")),
                        "WebKit keeps its data under the data directory")
        again = self.start()
        again.report("ready")
        self.assertEqual(again.step(action="get_storage", key="theme"), {"ok": True, "value": "dark"})


class ThemeTest(WindowTest):
    def load_background(self, app):
        line = next((l for l in app.seen if l.startswith("LOAD-BACKGROUND ")), None)
        self.assertIsNotNone(line, app.seen)
        return line.split(" ", 1)[1]

    def test_the_window_starts_in_the_theme_the_page_last_showed(self):
        app = self.start()
        app.report("ready")
        self.assertEqual(self.load_background(app), "rgb(255,255,255)")
        self.assertTrue(app.step(action="set_storage", key="theme", value="dark")["ok"])
        app.stop()
        # This start paints light until the page has run; the page then tells the window.
        again = self.start()
        again.report("ready")
        again.step(action="wait_render")
        again.stop()
        # The next one is dark before the page's first paint.
        dark = self.start()
        dark.report("ready")
        self.assertEqual(self.load_background(dark), "rgb(9,9,11)")
        dark.step(action="wait_render")
        time.sleep(0.5)  # one more paint reaches the screen
        self.screenshot("window-dark.png")


class ProgramTest(WindowTest):
    def test_the_program_opens_its_window_and_takes_a_second_start(self):
        app = self.start(exe=ARGS.nemlo, script=None)
        log_file = os.path.join(self.home, ".local/share/nemlo/log/nemlo.log")
        deadline = time.monotonic() + TIMEOUT
        while "response:list_dictionaries" not in app.log():
            self.assertLess(time.monotonic(), deadline, app.log())
            time.sleep(0.1)
        time.sleep(1)  # the first screen paints
        self.screenshot("program.png")
        second = subprocess.run([ARGS.nemlo, "nemlo://settings?code=SECRET"], env=self.env,
                                capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(second.returncode, 0)
        line = app.next_line()
        self.assertTrue(line.startswith("a new app instance was opened with ["), line)
        self.assertTrue(line.endswith('"nemlo://settings"]'), line)
        while "deep link received: nemlo://settings" not in app.log():
            self.assertLess(time.monotonic(), deadline, app.log())
            time.sleep(0.1)
        self.assertTrue(os.path.exists(log_file))


class StartFailureTest(WindowTest):
    def test_a_data_directory_that_cannot_be_made_ends_the_run_with_1(self):
        blocked = os.path.join(self.home, "not-a-directory")
        with open(blocked, "w") as file:
            file.write("a file where the data directory's parent should be")
        env = dict(self.env, XDG_DATA_HOME=blocked)
        run = subprocess.run([ARGS.app], env=env, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(run.returncode, 1)
        self.assertIn("terminating", run.stderr)
        self.assertIn("data directory", run.stderr)


def unused_display():
    """An X display number with no server behind it."""
    number = 500
    while os.path.exists(f"/tmp/.X11-unix/X{number}"):
        number += 1
    return f":{number}"


class NoDisplayTest(unittest.TestCase):
    def test_a_start_without_a_usable_display_ends_at_once_with_one_line(self):
        home = tempfile.mkdtemp(prefix="nemlo-no-display-")
        self.addCleanup(shutil.rmtree, home, True)
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        base.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
        for name, display in [("none set", {}), ("X display without a server", {"DISPLAY": unused_display()}),
                              ("Wayland display without a compositor", {"WAYLAND_DISPLAY": "nemlo-none"})]:
            with self.subTest(name):
                run = subprocess.run([ARGS.nemlo], env=dict(base, **display), capture_output=True,
                                     text=True, timeout=TIMEOUT)
                self.assertEqual(run.returncode, 1, run.stderr)
                lines = run.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, run.stderr)
                self.assertIn("display", lines[0])


class DesktopEntryTest(WindowTest):
    def test_xdg_open_in_its_generic_mode_hands_a_link_to_the_running_window(self):
        subprocess.run(["bash", os.path.join(ROOT, "packaging/install-for-user"), ARGS.nemlo],
                       env=self.env, check=True, capture_output=True, timeout=60)
        first = self.start()
        first.report("ready")
        generic = {k: v for k, v in self.env.items()
                   if k not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                "GNOME_DESKTOP_SESSION_ID", "BROWSER")}
        opened = subprocess.run(["xdg-open", "nemlo://settings?from=xdg-open"], env=generic,
                                capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        event = first.event("deep_link")
        self.assertEqual(event["payload"], {"url": "nemlo://settings?from=xdg-open",
                                            "path": "/settings"})


class SingleInstanceTest(WindowTest):
    def test_second_start_hands_its_link_to_the_first_and_exits(self):
        first = self.start()
        first.report("ready")
        second = subprocess.run([ARGS.app, "nemlo://settings?code=SECRET"], env=self.env,
                                capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(second.returncode, 0)
        event = first.event("deep_link")
        self.assertEqual(event["payload"], {"url": "nemlo://settings?code=SECRET",
                                            "path": "/settings"})
        line = next(line for line in first.seen if line.startswith("a new app instance"))
        self.assertIn('"nemlo://settings"]', line)
        self.assertNotIn("SECRET", line)
        received = [line for line in first.log().splitlines() if "deep link received" in line]
        self.assertEqual(len(received), 1)
        self.assertTrue(received[0].endswith("deep link received: nemlo://settings"), received)


class SignInTest(WindowTest):
    def sign_in(self, **browser):
        env = dict(self.env, NEMLO_TEST_BROWSER_FOLLOW="1", **browser)
        app = self.start(env=env)
        app.report("ready")
        self.assertEqual(app.step(action="invoke", cmd="start_browser_login"),
                         {"ok": True, "value": None})
        return app

    def followed_code(self):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            for word in self.browser_log():
                if word.startswith("nemlo://auth?"):
                    return word.split("code=")[1].split("&")[0]
            time.sleep(0.1)
        self.fail(f"the browser never followed the sign-in page: {self.browser_log()}")

    def test_the_browser_page_signs_in_by_deep_link_and_no_secret_is_logged(self):
        app = self.sign_in()
        code = self.followed_code()
        authorize = self.browser_log()[0]
        self.assertTrue(authorize.startswith(f"http://127.0.0.1:{DEV_PORT}/authorize?state="))
        self.assertIn("&challenge=", authorize)
        reports = []
        deadline = time.monotonic() + TIMEOUT
        while not {"login_complete", "cards_sync_completed"} <= {r["event"] for r in reports}:
            self.assertLess(time.monotonic(), deadline, reports)
            reports.append(app.report("event"))
        events = [report["event"] for report in reports]
        self.assertNotIn("login_failed", events)
        # The card sync the sign-in started: its two events in order, each with {}.
        cards = [report for report in reports if report["event"].startswith("cards_sync")]
        self.assertEqual([(r["event"], r["payload"]) for r in cards],
                         [("cards_sync_started", {}), ("cards_sync_completed", {})])
        self.assertEqual(app.step(action="invoke", cmd="get_account"),
                         {"ok": True, "value": {"email": "you@example.com", "username": "you"}})
        log = app.log() + "\n".join(app.seen)
        self.assertIn("browser login complete you@example.com", log)
        self.assertNotIn(code, log)
        self.assertNotIn("code=", log)
        self.assertNotIn("Bearer", log)

    def test_with_no_browser_the_failure_names_the_address_to_open_by_hand(self):
        os.remove(os.path.join(self.home, ".config/mimeapps.list"))
        os.remove(os.path.join(self.home, ".local/share/applications/test-browser.desktop"))
        # The system's data without its applications (GTK still needs the MIME database).
        system = os.path.join(self.home, "system-data")
        os.makedirs(system)
        os.symlink("/usr/share/mime", os.path.join(system, "mime"))
        app = self.start(env=dict(self.env, XDG_DATA_DIRS=system))
        app.report("ready")
        reply = app.step(action="invoke", cmd="start_browser_login")
        self.assertFalse(reply["ok"], reply)
        # The interface takes the address from this form of the failure.
        self.assertRegex(reply["value"], rf'^cannot open "http://127\.0\.0\.1:{DEV_PORT}'
                                         r'/authorize\?state=[\w-]{43}&challenge=[\w-]{43}": ')

    def test_a_link_with_another_state_is_dropped(self):
        app = self.sign_in(NEMLO_TEST_BROWSER_STATE="not-the-pending-state")
        self.followed_code()
        deadline = time.monotonic() + TIMEOUT
        while "without a matching pending login" not in app.log():
            self.assertLess(time.monotonic(), deadline, app.log())
            time.sleep(0.1)
        login_events = [r for r in app.reports_for(2) if r["value"].get("event", "").startswith("login")]
        self.assertEqual(login_events, [])
        self.assertEqual(app.step(action="invoke", cmd="get_account"), {"ok": True, "value": None})


def small_artifact(folder):
    """A dictionary artifact of 29 Japanese entries, from the head of Debian's edict."""
    sources = os.path.join(folder, "sources")
    os.makedirs(os.path.join(sources, "wordnet"))
    with open("/usr/share/edict/edict", "rb") as edict, \
            open(os.path.join(sources, "edict"), "wb") as head:
        head.writelines(edict.readline() for _ in range(30))
    for name in os.listdir("/usr/share/wordnet"):
        open(os.path.join(sources, "wordnet", name), "w").close()
    database = os.path.join(sources, "dictionary.db")
    subprocess.run([ARGS.dictionary_tool, "build", database, "--edict",
                    os.path.join(sources, "edict"), "--wordnet", os.path.join(sources, "wordnet")],
                   check=True, capture_output=True, timeout=60)
    out = os.path.join(folder, "artifact")
    subprocess.run([ARGS.artifact_tool, database, out], check=True, capture_output=True, timeout=60)
    return out


class DictionarySyncTest(WindowTest):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="nemlo-artifact-")
        cls.artifact = small_artifact(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def statuses_until_provisioned(self, app):
        statuses = []
        while not statuses or not statuses[-1]["provisioned"]:
            statuses.append(app.event("dictionary_sync_status")["payload"])
        return statuses

    def test_a_first_start_provisions_once_and_reports_its_progress(self):
        app = self.start()
        app.report("ready")
        statuses = self.statuses_until_provisioned(app)
        self.assertEqual(statuses[-1], {"provisioned": True, "phase": "idle", "downloaded_mb": None,
                                        "total_mb": None, "error": None,
                                        "error_kind": None})
        self.assertIn("installing", [status["phase"] for status in statuses])
        # Provisioned: a further sync brings the languages up to date, without a new download.
        self.assertEqual(app.step(action="invoke", cmd="sync_dictionaries"),
                         {"ok": True, "value": None})
        later = [r for r in app.reports_for(3) if r["value"].get("event") == "dictionary_sync_status"]
        self.assertEqual(later, [])
        self.assertEqual(app.log().count("dictionary not provisioned; starting sync"), 1)

    def test_waits_for_an_agent_holding_the_lease_and_takes_over_when_it_lapses(self):
        holder = subprocess.Popen([ARGS.app, "--test-hold-lease", "5"], env=self.env,
                                  stdout=subprocess.PIPE, text=True)
        self.assertEqual(holder.stdout.readline().strip(), "held")
        app = self.start()
        app.report("ready")
        # Read, as the interface does at start: the first status event may come before the page
        # listens (under load it did, and the test waited for an event that had gone).
        deadline = time.monotonic() + TIMEOUT
        while True:
            waiting = app.step(action="invoke", cmd="get_dictionary_sync_status")["value"]
            if waiting["phase"] == "installing" or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(waiting["phase"], "installing")
        self.assertFalse(waiting["provisioned"])
        self.assertEqual(app.step(action="invoke", cmd="sync_dictionaries"),
                         {"ok": True, "value": None})
        self.assertEqual(holder.wait(TIMEOUT), 0)
        holder.stdout.close()
        statuses = self.statuses_until_provisioned(app)
        self.assertTrue(statuses[-1]["provisioned"])
        log = app.log()
        self.assertIn("dictionary sync already running; not starting another", log)
        self.assertIn("provisioning lease lapsed without an install; taking over", log)


class WatcherTest(WindowTest):
    def test_a_burst_of_commits_by_another_process_gives_one_event(self):
        app = self.start()
        app.report("ready")
        # The interface's own start-up writes (its install record, the dictionary run); once they
        # are reported, unchanged databases give no event.
        deadline = time.monotonic() + TIMEOUT
        while app.reports_for(4.5) and time.monotonic() < deadline:
            pass
        self.assertLess(time.monotonic(), deadline, "db_changed keeps coming without changes")
        commit = subprocess.run([ARGS.app, "--test-commit", "25"], env=self.env, timeout=TIMEOUT)
        self.assertEqual(commit.returncode, 0)
        event = app.report("event", timeout=6)
        self.assertEqual(event["event"], "db_changed")
        self.assertIsNone(event["payload"])
        self.assertEqual(app.reports_for(4.5), [], "one event for the whole burst")


class UpdaterTest(WindowTest):
    def offer(self, form, version, package):
        self.assertEqual(self.dev("POST", "/__dev/update",
                                  {"version": version, "package": package, "form": form}), 204)

    def test_installs_only_a_signed_newer_package_and_restarts_into_it(self):
        bin_dir = os.path.join(self.home, "bin")
        os.makedirs(bin_dir)
        exe = os.path.join(bin_dir, "nemlo")
        shutil.copy2(ARGS.app, exe)
        before = digest(exe)
        package = os.path.join(self.home, "package")
        marker = os.path.join(self.home, "restarted")
        with open(package, "w") as file:
            file.write(f"#!/bin/sh\necho restarted > {marker}\n")
        app = self.start(exe=exe)
        app.report("ready")

        for form in ("unsigned", "wrong_key", "truncated"):
            self.offer(form, "99.0.0", package)
            self.assertEqual(app.step(action="check"),
                             {"ok": True, "value": {"version": "99.0.0", "notes": ""}})
            reply = app.step(action="install")
            self.assertFalse(reply["ok"], form)
            self.assertEqual(digest(exe), before, form)

        self.offer("signed", "0.0.1", package)
        self.assertEqual(app.step(action="check"), {"ok": True, "value": None})
        self.assertFalse(app.step(action="install")["ok"])
        self.assertEqual(digest(exe), before)

        self.offer("signed", "99.0.0", package)
        self.assertTrue(app.step(action="check")["ok"])
        self.assertEqual(app.step(action="install"),
                         {"ok": True, "value": ["started", "progress", "finished"]})
        self.assertEqual(digest(exe), digest(package))
        self.assertEqual(os.stat(exe).st_mode & 0o777, os.stat(ARGS.app).st_mode & 0o777)
        app.process.stdin.write(json.dumps({"action": "restart"}) + "\n")
        app.process.stdin.flush()
        app.process.wait(TIMEOUT)
        self.assertTrue(os.path.exists(marker), "the restart ran the new executable")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--devserver", required=True)
    parser.add_argument("--update-key", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--nemlo", required=True)
    parser.add_argument("--dictionary-tool", required=True)
    parser.add_argument("--artifact-tool", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
