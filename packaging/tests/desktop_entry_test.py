#!/usr/bin/env python3
"""The Exec value of the desktop entry: a table of paths and what they must be written as, and a
round trip through GLib's own launcher (`gio launch`) for paths that need quoting."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from desktop_entry import exec_argument, write_entry  # noqa: E402

TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                        "com.corvantel.nemlo.desktop.in")


class ExecArgumentTest(unittest.TestCase):
    def test_quotes_only_what_holds_a_reserved_character(self):
        cases = [
            ("/opt/nemlo/bin/nemlo", "/opt/nemlo/bin/nemlo"),
            ("/home/ユーザー/nemlo", "/home/ユーザー/nemlo"),
            ("/srv/a=b,c+d@e/nemlo", "/srv/a=b,c+d@e/nemlo"),
            ("/home/me/my apps/nemlo", '"/home/me/my apps/nemlo"'),
            ("/tmp/it's/nemlo", "\"/tmp/it's/nemlo\""),
            ('/tmp/say "hi"/nemlo', '"/tmp/say \\\\"hi\\\\"/nemlo"'),
            ("/tmp/$HOME/nemlo", '"/tmp/\\\\$HOME/nemlo"'),
            ("/tmp/`x`/nemlo", '"/tmp/\\\\`x\\\\`/nemlo"'),
            ("/tmp/back\\slash/nemlo", '"/tmp/back\\\\\\\\slash/nemlo"'),
            ("/tmp/100%/nemlo", "/tmp/100%%/nemlo"),
            ("/tmp/50% off/nemlo", '"/tmp/50%% off/nemlo"'),
            ("/tmp/line\nbreak/nemlo", '"/tmp/line\\nbreak/nemlo"'),
            ("/tmp/tab\there/nemlo", '"/tmp/tab\\there/nemlo"'),
            ("/tmp/a;b&c|d/nemlo", '"/tmp/a;b&c|d/nemlo"'),
            ("/tmp/~x/(y)*?#<>/nemlo", '"/tmp/~x/(y)*?#<>/nemlo"'),
        ]
        for path, written in cases:
            with self.subTest(path=path):
                self.assertEqual(exec_argument(path), written)

    @unittest.skipUnless(shutil.which("gio"), "needs GLib's gio")
    def test_glib_starts_the_written_path_with_the_link_as_its_one_argument(self):
        folder = tempfile.mkdtemp(prefix="nemlo-entry-")
        self.addCleanup(shutil.rmtree, folder, True)
        record = os.path.join(folder, "argv")
        # No "%": GLib looks for the program before it undoes "%%", so it finds none.
        for name in ["plain", "my apps", "say \"hi\" $HOME `x`", "back\\slash", "it's"]:
            with self.subTest(name=name):
                os.makedirs(os.path.join(folder, name))
                program = os.path.join(folder, name, "nemlo")
                with open(program, "w") as file:
                    file.write(f"#!{sys.executable}\nimport sys\n"
                               f"open({record!r}, 'w').write('\\0'.join(sys.argv))\n")
                os.chmod(program, 0o755)
                entry = os.path.join(folder, "nemlo.desktop")
                write_entry(program, TEMPLATE, entry)
                if os.path.exists(record):
                    os.remove(record)
                subprocess.run(["gio", "launch", entry, "nemlo://auth?code=c&state=s"],
                               check=True, timeout=30, capture_output=True)
                deadline = 100
                while not os.path.exists(record) and deadline:
                    subprocess.run(["sleep", "0.1"])
                    deadline -= 1
                with open(record) as file:
                    self.assertEqual(file.read().split("\0"),
                                     [program, "nemlo://auth?code=c&state=s"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
