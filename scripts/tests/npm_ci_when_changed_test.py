#!/usr/bin/env python3
"""scripts/npm-ci-when-changed against a stand-in npm that records each `npm ci` and installs (or
fails) as told: the packages are installed once per lock file, and again whenever what is
installed may not match it."""
import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "npm-ci-when-changed")

FAKE_NPM = """#!/bin/sh
echo "$*" >> "$NPM_CALLS"
[ -n "$NPM_FAIL" ] && exit 1
rm -rf node_modules && mkdir -p node_modules/preact
"""


class NpmCiWhenChangedTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="nemlo-npm-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.project = os.path.join(self.folder, "web")
        os.makedirs(os.path.join(self.folder, "bin"))
        os.makedirs(self.project)
        npm = os.path.join(self.folder, "bin", "npm")
        with open(npm, "w") as file:
            file.write(FAKE_NPM)
        os.chmod(npm, 0o755)
        self.calls = os.path.join(self.folder, "calls")
        self.write("package.json", '{"name": "web"}')
        self.write("package-lock.json", '{"lockfileVersion": 3}')

    def write(self, name, text):
        with open(os.path.join(self.project, name), "w") as file:
            file.write(text)

    def start(self, fail=False):
        """Runs the script as a start would; returns how many times npm ci has run so far."""
        env = dict(os.environ, PATH=os.path.join(self.folder, "bin") + os.pathsep + os.environ["PATH"],
                   NPM_CALLS=self.calls, NPM_FAIL="1" if fail else "")
        run = subprocess.run(["bash", SCRIPT, self.project], env=env, capture_output=True, text=True,
                             timeout=30)
        self.assertEqual(run.returncode != 0, fail, run.stderr)
        if not os.path.exists(self.calls):
            return 0
        with open(self.calls) as file:
            calls = file.read().splitlines()
        self.assertTrue(all(call.startswith("ci") for call in calls), calls)
        return len(calls)

    def test_installs_once_per_lock_file_and_again_when_it_may_not_match(self):
        self.assertEqual(self.start(), 1, "a first start installs")
        self.assertEqual(self.start(), 1, "a second start with the same lock file does not")
        self.write("package-lock.json", '{"lockfileVersion": 3, "packages": {}}')
        self.assertEqual(self.start(), 2, "a changed lock file installs")
        self.write("package.json", '{"name": "web", "version": "2"}')
        self.assertEqual(self.start(), 3, "a changed package.json installs")
        shutil.rmtree(os.path.join(self.project, "node_modules"))
        self.assertEqual(self.start(), 4, "removed packages are installed")
        self.write("package-lock.json", '{"lockfileVersion": 3, "packages": {"a": {}}}')
        self.assertEqual(self.start(fail=True), 5)
        self.assertEqual(self.start(), 6, "after a failed install the next start installs again")
        self.assertEqual(self.start(), 6)


if __name__ == "__main__":
    unittest.main(verbosity=2)
