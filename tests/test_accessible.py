#!/usr/bin/python3
"""What a screen reader finds in the real program, read over AT-SPI.

Starts the accessibility bus in the test's own session, runs the real binary
on a folder of 400 log files, then walks the accessible tree of the window,
of a context menu, of the Rename, New Folder and Properties dialogs and of a
running progress dialog: no node that takes focus or offers an action may be
without a name; the list view is read as a table of named columns and
cells. Keys are real X input (xdotool), since a modal dialog's own
loop would freeze actions sent over AT-SPI. Prints TAP.

Runs under tests/headless.sh; KORVANE_BINARY names the program.
"""
import os
import pathlib
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

checks = 0
failures = 0


def report(ok, description, detail=""):
    global checks, failures
    checks += 1
    if not ok:
        failures += 1
    print(f"{'ok' if ok else 'not ok'} {checks} - {description}", flush=True)
    if detail and not ok:
        for line in str(detail).splitlines():
            print(f"# {line}", flush=True)


def wait_for(condition, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def bus_call(*arguments):
    return subprocess.run(["gdbus", "call", "--session", *arguments], capture_output=True,
                          text=True).returncode == 0


def start_accessibility_bus():
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    address = ["--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus"]
    if not wait_for(lambda: bus_call(*address, "--method", "org.a11y.Bus.GetAddress")):
        raise RuntimeError("the accessibility bus did not start")
    bus_call(*address, "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
             "IsEnabled", "<true>")
    return launcher


def accessible_environment():
    """The test's environment without what keeps GTK off the accessibility bus."""
    return {k: v for k, v in os.environ.items()
            if k not in ("NO_AT_BRIDGE", "GTK_MODULES", "AT_SPI_BUS_ADDRESS")}


def stop(program):
    program.terminate()
    try:
        program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


def key(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=True)


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        child = desktop.get_child_at_index(i)
        if child is not None and child.get_name() == name:
            return child
    return None


def windows(app):
    return [app.get_child_at_index(i) for i in range(app.get_child_count())]


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def window_named(app, name):
    for window in windows(app):
        if window is not None and window.get_name() == name and showing(window):
            return window
    return None


def role(node):
    return node.get_role_name()


def descendants(node, limit=60):
    """The subtree, reading at most `limit` children of any one node: a view
    holds one child per file, and its first ones say all there is to say."""
    yield node
    for i in range(min(node.get_child_count(), limit)):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from descendants(child, limit)


def actionable(node):
    # Asking a node without the interface for its actions is a critical in the program.
    return "Action" in node.get_interfaces() and node.get_n_actions() > 0


def unnamed(tree):
    """Nodes a user can reach or work that a screen reader could not name."""
    found = []
    for node in descendants(tree):
        states = node.get_state_set()
        reachable = states.contains(Atspi.StateType.FOCUSABLE) or actionable(node)
        if reachable and not (node.get_name() or "").strip():
            parent = node.get_parent()
            found.append(f"{role(node)} in {role(parent) if parent else '?'} "
                         f"'{parent.get_name() if parent else ''}'")
    return found


def find(tree, predicate):
    for node in descendants(tree, limit=500):
        if predicate(node):
            return node
    return None


def check_names(description, tree):
    if tree is None:
        report(False, f"{description}: found")
        return
    missing = unnamed(tree)
    counted = {}
    for entry in missing:
        counted[entry] = counted.get(entry, 0) + 1
    report(not missing, f"{description}: every focusable or actionable node has a name",
           "\n".join(f"{entry}{f' (x{n})' if n > 1 else ''}" for entry, n in counted.items()))


def popup_menus(app):
    return [w for w in windows(app) if w is not None and showing(w)
            and find(w, lambda n: role(n) in ("menu", "popup menu") and showing(n))]


def focus_window(app, title="Korvane"):
    # No window manager here: the test hands the input focus over itself, and
    # types only once the program has taken it.
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$",
                    "windowfocus", "--sync"], check=False, stdout=subprocess.DEVNULL)
    active = wait_for(lambda: (window := window_named(app, title)) is not None
                      and window.get_state_set().contains(Atspi.StateType.ACTIVE), timeout=5)
    report(active, f"the {title} window takes the focus")


def check_dialog(app, title, close="Escape"):
    dialog = wait_for(lambda: window_named(app, title), timeout=10)
    report(dialog is not None, f"the {title} dialog opens from the keyboard")
    if dialog is None:
        return
    check_names(f"{title} dialog", dialog)
    entry = find(dialog, lambda n: role(n) == "text")
    if title != "Properties":
        report(entry is not None and bool(entry.get_name()), f"the {title} entry has a name",
               entry.get_name() if entry else "no entry")
    focus_window(app, title)
    key(close)
    report(wait_for(lambda: window_named(app, title) is None, timeout=5),
           f"{close} closes the {title} dialog")
    focus_window(app)


def choose_view(window, label):
    """Picks a view the way a screen reader user would: the window menu's item, by its action."""
    button = find(window, lambda n: role(n) == "toggle button" and n.get_name() == "Menu")
    item = find(window, lambda n: role(n) == "radio menu item" and n.get_name() == label)
    if button is None or item is None or not actionable(button) or not actionable(item):
        return False
    # The items act once their menu is up, as they do for a user.
    button.do_action(0)
    if not wait_for(lambda: showing(item), timeout=10):
        return False
    item.do_action(0)
    return wait_for(lambda: item.get_state_set().contains(Atspi.StateType.CHECKED), timeout=10)


def check_list_table(window):
    """The list read as a table: named column headers, a row per file, a cell per column."""
    report(choose_view(window, "List View"), "List View is chosen through its menu item")
    table = wait_for(lambda: find(window, lambda n: role(n) == "table" and showing(n)
                                  and n.get_n_rows() >= 402))
    report(table is not None, "the list is a table with a row per entry")
    if table is None:
        return
    report(table.get_n_rows() == 402 and table.get_n_columns() == 3,
           "the table has a row for each of the 402 entries, in 3 columns",
           f"{table.get_n_rows()} x {table.get_n_columns()}")
    headers = [(table.get_column_header(c).get_name() if table.get_column_header(c) else None)
               for c in range(table.get_n_columns())]
    report(headers == ["Name", "Size", "Modified"], "the columns are named", headers)
    names = [table.get_accessible_at(r, 0).get_name() for r in range(3)]
    report(names == ["archive", "big.img", "server-0001.log"], "the Name cells name the files", names)
    cells = [table.get_accessible_at(1, c) for c in range(3)]
    report(all(role(cell) == "table cell" and (cell.get_name() or "").strip() for cell in cells),
           "each cell of a file's row is a table cell carrying its column's text",
           [(role(cell), cell.get_name()) for cell in cells])
    row = table.get_child_at_index(1)
    report(row is not None and role(row) == "table row" and row.get_child_count() == 3
           and row.get_child_at_index(0).get_name() == "big.img",
           "a row holds its cells", role(row) if row else "no row")
    report(choose_view(window, "Grid View"), "Grid View is chosen again")


def check_pins(window):
    """Every pin is a child of the sidebar's list, made or not yet made."""
    pins = find(window, lambda n: role(n) == "list" and n.get_child_count() == 1000)
    report(pins is not None, "the sidebar's list counts all 1,000 pins",
           [(role(n), n.get_child_count()) for n in descendants(window) if role(n) == "list"])
    if pins is None:
        return
    for index in (0, 499, 999):
        row = pins.get_child_at_index(index)
        button = find(row, lambda n: role(n) == "push button") if row is not None else None
        name = button.get_name() if button is not None else None
        report(name == f"pin-{index + 1:04d}", f"pin {index + 1} is reached by its index", name)


def main():
    binary = os.environ["KORVANE_BINARY"]
    folder = pathlib.Path(os.environ["HOME"]) / "logs"
    folder.mkdir()
    for n in range(1, 401):
        (folder / f"server-{n:04d}.log").write_text(f"line {n}\n")
    (folder / "archive").mkdir()
    # More pins than the sidebar makes rows for at start.
    pinned = pathlib.Path(os.environ["HOME"]) / "pinned"
    pins = pathlib.Path(os.environ.get("XDG_CONFIG_HOME",
                                       pathlib.Path(os.environ["HOME"]) / ".config")) / "korvane"
    pins.mkdir(parents=True, exist_ok=True)
    for n in range(1, 1001):
        (pinned / f"pin-{n:04d}").mkdir(parents=True)
    (pins / "pins").write_text("".join(f"{(pinned / f'pin-{n:04d}').as_uri()}\n"
                                       for n in range(1, 1001)))
    # Its copy is held after the first part of its bytes (a test build's
    # KORVANE_HOLD_COPY) until the dialog has been read.
    with open(folder / "big.img", "wb") as big:
        big.write(b"data" * 1024)
        big.truncate(512 << 20)
    hold = pathlib.Path(os.environ["HOME"]) / "hold-copy"
    os.mkfifo(hold)

    launcher = start_accessibility_bus()
    environment = accessible_environment()
    environment["KORVANE_HOLD_COPY"] = str(hold)
    program = subprocess.Popen([binary, str(folder)], env=environment)
    try:
        app = wait_for(lambda: application("korvane"))
        report(app is not None, "the program registers with the accessibility bus")
        if app is None:
            return
        window = wait_for(lambda: window_named(app, "Korvane"))
        report(window is not None, "the main window is in the tree")
        if window is None:
            return

        view = wait_for(lambda: find(window, lambda n: role(n) in ("layered pane", "tree table")
                                     and n.get_child_count() >= 400))
        report(view is not None, "the view holds the folder's 402 entries")
        check_names("main window", window)
        check_pins(window)
        check_list_table(window)
        if view is not None:
            names = [view.get_child_at_index(i).get_name() for i in range(3)]
            report(names[0] == "archive" and names[1:] == ["big.img", "server-0001.log"],
                   "grid items are named by their files", names)
            kinds = [view.get_child_at_index(i).get_description() for i in range(2)]
            report(kinds == ["Folder", "File"], "grid items say whether they are a folder", kinds)

        focus_window(app)
        # The view has the focus at start: the menu key opens the empty-space menu.
        key("shift+F10")
        menus = wait_for(lambda: popup_menus(app), timeout=5)
        report(bool(menus), "Shift+F10 opens a context menu")
        for menu in menus:
            check_names("context menu", menu)
        key("Escape")
        report(wait_for(lambda: not popup_menus(app), timeout=5), "Escape closes the menu")

        # Its first item, from the keyboard, is New Folder.
        key("shift+F10")
        wait_for(lambda: popup_menus(app), timeout=5)
        key("Return")
        check_dialog(app, "New Folder")

        # Typing a name selects it; F2 renames it.
        subprocess.run(["xdotool", "type", "--delay", "20", "server-0007"], check=True)
        key("F2")
        check_dialog(app, "Rename")

        # The item menu from the keyboard: Properties is the last item but one.
        key("shift+F10")
        wait_for(lambda: popup_menus(app), timeout=5)
        key("Up", "Up", "Return")
        check_dialog(app, "Properties", close="Escape")

        # A held copy keeps the progress dialog up while it is read.
        subprocess.run(["xdotool", "type", "--delay", "20", "big.img"], check=True)
        key("ctrl+c")
        subprocess.run(["xdotool", "type", "--delay", "20", "archive"], check=True)
        key("Return")
        # The paste goes to the folder shown: wait until the empty one is.
        report(wait_for(lambda: view is not None and view.get_child_count() == 0, timeout=10),
               "Enter on a folder opens it")
        key("ctrl+v")
        progress = wait_for(lambda: window_named(app, "Copying files"), timeout=10)
        report(progress is not None, "the progress dialog is in the tree")
        if progress is not None:
            check_names("progress dialog", progress)
            bar = find(progress, lambda n: role(n) == "progress bar")
            report(bar is not None and "items processed" in (bar.get_name() or ""),
                   "the progress bar's name is its text", bar.get_name() if bar else "no bar")
            # Lets the copy go on; the copy is waiting on the other end.
            with open(hold, "wb") as release:
                release.write(b"x")
    finally:
        stop(program)
        launcher.terminate()


if __name__ == "__main__":
    main()
    print(f"1..{checks}")
    sys.exit(1 if failures or checks == 0 else 0)
