"""An empty HOME for a window test, whose desktop knows a browser (fake_browser.py, which only
records what it is asked to open) as the default for http and https links."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def make_desktop_home(home):
    """Lays out HOME's data and configuration folders with the recording browser; returns both."""
    data = os.path.join(home, ".local/share")
    config = os.path.join(home, ".config")
    os.makedirs(os.path.join(data, "applications"))
    os.makedirs(config)
    with open(os.path.join(data, "applications/test-browser.desktop"), "w") as file:
        file.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                   f"Exec={sys.executable} {os.path.join(HERE, 'fake_browser.py')} %u\n"
                   "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(config, "mimeapps.list"), "w") as file:
        file.write("[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                   "x-scheme-handler/https=test-browser.desktop\n")
    return data, config
