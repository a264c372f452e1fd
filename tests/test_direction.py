#!/usr/bin/python3
"""Which way the real program's window reads, over AT-SPI.

Starts the program in Arabic, Hebrew, Persian and German, one after the
other: the sidebar stands right of the files in the first three and left of
them in German, and the texts are the language's own where a catalogue is
shipped (Persian has GTK's catalogue but none of the program's, so its texts
stay English). With KORVANE_SCREENSHOTS naming a folder, a screenshot of each
window is left there. Prints TAP.

Runs under tests/headless.sh; KORVANE_BINARY names the program and
KORVANE_LOCALEDIR the build's catalogues.
"""
import os
import pathlib
import subprocess
import sys

import test_accessible as a11y
from test_accessible import Atspi, find, report, role, wait_for, window_named

# language, right to left, the sidebar's "Home" and the view's name
LANGUAGES = [
    ("ar", True, "المنزل", "الملفات"),
    ("he", True, "תיקיית הבית", "קבצים"),
    ("fa", True, "Home", "Files"),
    ("de", False, "Persönlicher Ordner", "Dateien"),
]


def extents(node):
    return Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)


def check_language(binary, folder, language, rtl, home_text, view_name, shots):
    environment = a11y.accessible_environment()
    environment["LANGUAGE"] = language
    program = subprocess.Popen([binary, str(folder)], env=environment)
    try:
        app = wait_for(lambda: a11y.application("korvane"))
        window = app and wait_for(lambda: window_named(app, "Korvane"))
        report(window is not None, f"{language}: the window is in the tree")
        if window is None:
            return
        home = wait_for(lambda: find(window, lambda n: role(n) == "push button"
                                     and n.get_name() == home_text))
        view = wait_for(lambda: find(window, lambda n: role(n) == "layered pane"
                                     and n.get_name() == view_name))
        report(home is not None, f"{language}: the sidebar names its first row \"{home_text}\"")
        report(view is not None, f"{language}: the view is called \"{view_name}\"")
        if home is not None and view is not None:
            home_x, view_x = extents(home).x, extents(view).x
            side = "right" if rtl else "left"
            report(home_x > view_x if rtl else home_x < view_x,
                   f"{language}: the sidebar stands {side} of the files",
                   f"sidebar at x={home_x}, files at x={view_x}")
        if shots:
            subprocess.run(["import", "-window", "root", str(pathlib.Path(shots) / f"{language}.png")],
                           check=False)
    finally:
        a11y.stop(program)


def main():
    binary = os.environ["KORVANE_BINARY"]
    folder = pathlib.Path(os.environ["HOME"]) / "Documents"
    for name in ("notes.txt", "report.pdf"):
        (folder / name).write_text("x\n")
    launcher = a11y.start_accessibility_bus()
    try:
        for language, rtl, home, view in LANGUAGES:
            check_language(binary, folder, language, rtl, home, view,
                           os.environ.get("KORVANE_SCREENSHOTS"))
    finally:
        launcher.terminate()


if __name__ == "__main__":
    main()
    print(f"1..{a11y.checks}")
    sys.exit(1 if a11y.failures or a11y.checks == 0 else 0)
