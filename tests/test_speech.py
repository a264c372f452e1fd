#!/usr/bin/python3
"""What a screen reader is told unasked, read over AT-SPI from the real program.

Starts the accessibility bus in the test's own session and the real binary on
a folder, then checks, with real X input (xdotool):
- a menu opened from the keyboard (the view's, the ancestors', the window
  menu) starts on its first item, which takes the focus (so a screen reader
  reads it after "menu"), and Escape gives the focus back to where it was;
- the sidebar's divider is no split pane around the view, so its position is
  not read whenever the focus enters the view; with the focus it is one;
- a copy reports its progress as it goes and its outcome at the end: the
  test build holds each file's copy until the test sends a byte down a FIFO,
  and the test sends one after another once the bar has told of the file
  before; the last item fails, and the status
  line shows the outcome as a notification, which screen readers speak as
  it shows.
Prints TAP. Runs under tests/headless.sh; KORVANE_BINARY names the program.
"""
import os
import pathlib
import subprocess
import sys

import test_accessible as a11y
from test_accessible import (Atspi, find, focus_window, key, report, role, wait_for,
                             window_named)
from gi.repository import GLib


class Events:
    """AT-SPI events of some types, as (type, role, name, detail1, value, parent's role) rows."""

    def __init__(self, *types):
        self.seen = []
        self.listener = Atspi.EventListener.new(self._heard)
        for event_type in types:
            self.listener.register(event_type)

    def _heard(self, event):
        source = event.source
        value = None
        try:
            if event.type.startswith("object:property-change:accessible-value"):
                value = Atspi.Value.get_current_value(source)
            parent = source.get_parent()
            self.seen.append((event.type, source.get_role_name(), source.get_name(),
                              event.detail1, value, parent.get_role_name() if parent else None))
        except GLib.Error:
            pass  # the source went before its event was read

    def wait(self, predicate, timeout=20.0):
        """The first row seen that the predicate accepts, or None by the deadline."""
        context = GLib.MainContext.default()
        expired = []
        timer = GLib.timeout_add(int(timeout * 1000), lambda: expired.append(True))
        try:
            while True:
                for row in self.seen:
                    if predicate(row):
                        return row
                if expired:
                    return None
                # Sleeps until an event or the deadline wakes the loop.
                context.iteration(True)
        finally:
            if not expired:
                GLib.source_remove(timer)

    def clear(self):
        self.seen.clear()

    def stop(self):
        self.listener.deregister("object:")


def ancestors(node):
    parent = node.get_parent()
    while parent is not None and role(parent) != "application":
        yield parent
        parent = parent.get_parent()


def check_menus(app, window):
    """Each menu opened from the keyboard, with the item it must start on."""
    focused = Events("object:state-changed:focused")
    cases = [
        ("the view's menu", ["shift+F10"], "New Folder\u2026", "a.txt"),
        # Ctrl+L puts the focus into the entry; the ancestors' button is just before it.
        ("the ancestors menu", ["ctrl+l", "shift+Tab", "space"], "/", "Path ancestors"),
        # The window menu's button comes right after the entry.
        ("the window menu", ["ctrl+l", "Tab", "space"], "Grid View", "Menu"),
    ]
    for description, keys, first, back in cases:
        focused.clear()
        key(*keys)
        item = focused.wait(lambda r: r[1].endswith("menu item") and r[3] == 1)
        report(item is not None and item[5] in ("menu", "popup menu"),
               f"{description} opens from the keyboard", f"focused: {item}")
        report(item is not None and item[2] == first,
               f"{description} starts on its first item, \"{first}\", which has the focus",
               f"focused: {item}")
        focused.clear()
        key("Escape")
        # The view may take the focus itself just before its item does.
        returned = focused.wait(lambda r: r[3] == 1 and r[2] == back)
        report(returned is not None,
               f"Escape closes {description} and gives the focus back to \"{back}\"",
               f"focused: {[r for r in focused.seen if r[3] == 1]}")
    focused.stop()


def check_divider(app, window, view):
    split_panes = lambda: [role(a) for a in ancestors(view) if role(a) == "split pane"]
    report(not split_panes(), "around the focused view there is no split pane to read out",
           split_panes())
    focused = Events("object:state-changed:focused")
    key("F8")
    divider = focused.wait(lambda r: r[3] == 1 and r[1] == "split pane")
    report(divider is not None and divider[2] == "Sidebar width",
           "F8 gives the focus to the divider, a split pane called \"Sidebar width\"",
           focused.seen)
    focused.clear()
    key("Escape")
    back = focused.wait(lambda r: r[3] == 1 and r[1] == "layered pane")
    report(back is not None, "Escape gives the focus back to the view", focused.seen)
    report(not split_panes(), "the divider is a plain frame again once it lost the focus",
           split_panes())
    focused.stop()


hold_fifo = None


def check_copy(app, window, view, folder, held_names, clash):
    # The grid's items in order: the folder, then the files by name.
    names = [view.get_child_at_index(i).get_name() for i in range(view.get_child_count())]
    for name in held_names + [clash]:
        Atspi.Selection.select_child(view, names.index(name))
    key("ctrl+c")
    subprocess.run(["xdotool", "type", "--delay", "20", "archive"], check=True)
    key("Return")
    report(wait_for(lambda: view.get_child_count() == 1, timeout=10),
           "Enter on the folder opens it")

    heard = Events("object:property-change:accessible-value", "object:state-changed:showing")
    key("ctrl+v")
    progress = wait_for(lambda: window_named(app, "Copying files"), timeout=10)
    report(progress is not None, "the copy waits in its progress dialog")
    # The test build holds each file's copy until a byte comes down the FIFO.
    gate = open(hold_fifo, "wb", buffering=0)
    total = len(held_names) + 1
    values = []
    # Each item but the last held one is told of while the copy waits on the next.
    for done in range(1, len(held_names)):
        gate.write(b"x")
        row = heard.wait(lambda r: r[1] == "progress bar" and r[4] is not None
                         and r[4] >= done / total - 1e-9)
        values.append(row[4] if row else None)
    report(all(v is not None for v in values),
           "the bar tells of each item done while the copy goes on", values)
    gate.close()
    outcome = heard.wait(lambda r: r[0].startswith("object:state-changed:showing") and r[3] == 1
                         and r[1] == "notification")
    report(outcome is not None and outcome[2] == "Some items could not be processed.",
           "at the end the status line shows the outcome as a notification", outcome)
    heard.stop()


def main():
    binary = os.environ["KORVANE_BINARY"]
    folder = pathlib.Path(os.environ["HOME"]) / "work"
    (folder / "archive").mkdir(parents=True)
    held_names = ["a.txt", "b.txt", "c.txt"]
    for name in held_names + ["clash.txt"]:
        (folder / name).write_text(f"{name}\n")
    (folder / "archive" / "clash.txt").write_text("already there\n")
    global hold_fifo
    hold_fifo = pathlib.Path(os.environ["HOME"]) / "hold-copy"
    os.mkfifo(hold_fifo)

    launcher = a11y.start_accessibility_bus()
    environment = a11y.accessible_environment()
    environment["KORVANE_HOLD_COPY"] = str(hold_fifo)
    program = subprocess.Popen([binary, str(folder)], env=environment)
    try:
        app = wait_for(lambda: a11y.application("korvane"))
        window = app and wait_for(lambda: window_named(app, "Korvane"))
        report(window is not None, "the main window is in the tree")
        if window is None:
            return
        view = wait_for(lambda: find(window, lambda n: role(n) == "layered pane"
                                     and n.get_child_count() == 5))
        report(view is not None, "the view holds the folder's five entries")
        if view is None:
            return
        focus_window(app)
        check_divider(app, window, view)
        check_menus(app, window)
        # The menus left the focus in the toolbar: back to the view for the copy.
        Atspi.Component.grab_focus(view)
        check_copy(app, window, view, folder, held_names, "clash.txt")
    finally:
        a11y.stop(program)
        launcher.terminate()


if __name__ == "__main__":
    main()
    print(f"1..{a11y.checks}")
    sys.exit(1 if a11y.failures or a11y.checks == 0 else 0)
