#!/usr/bin/env python3
"""The test's default browser: records each URL it is asked to open and, for the sign-in page,
does what a user's browser does: loads the page and follows its nemlo://auth link by starting
the program with it (a second start, handed to the running one)."""
import os
import re
import subprocess
import sys
import urllib.request

url = sys.argv[1]
home = os.environ["HOME"]
with open(os.path.join(home, "browser.log"), "a", encoding="utf-8") as log:
    log.write(url + "\n")
if "/authorize?" in url and os.environ.get("NEMLO_TEST_BROWSER_FOLLOW") == "1":
    page = urllib.request.urlopen(url, timeout=10).read().decode()
    link = re.search(r'id="return" href="([^"]+)"', page).group(1).replace("&amp;", "&")
    state = os.environ.get("NEMLO_TEST_BROWSER_STATE")
    if state:
        link = re.sub(r"state=[^&]*", "state=" + state, link)
    with open(os.path.join(home, "browser.log"), "a", encoding="utf-8") as log:
        log.write("followed " + link + "\n")
    subprocess.run([os.environ["NEMLO_TEST_APP"], link], timeout=20, check=False)
