// The grid as a screen reader reads it: over AT-SPI, from another process,
// on an accessibility bus of the test's own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "widgets/file_grid.h"
#include "fixture.h"
#include "fixture_views.h"

namespace {

const char *const launcher = "/usr/libexec/at-spi-bus-launcher";

// What every client starts with: this process's accessible application, and
// find(node, role), the first node of that role below it.
const char *const client_start = R"PY(
import re
import sys
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

pid = int(sys.argv[1])
desktop = Atspi.get_desktop(0)
app = None
for i in range(desktop.get_child_count()):
    child = desktop.get_child_at_index(i)
    if child is not None and child.get_process_id() == pid:
        app = child
if app is None:
    print("no application")
    sys.exit(1)

def find(node, role, depth=0):
    if node.get_role() == role:
        return node
    if depth > 30:
        return None
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            found = find(child, role, depth + 1)
            if found is not None:
                return found
    return None
)PY";

// The client: finds this process's grid (the one layered pane), prints what it
// reads, one fact a line, then selects the third item through the interface,
// then all of them, and reads every item's state again.
const char *const client = R"PY(

grid = find(app, Atspi.Role.LAYERED_PANE)
if grid is None:
    print("no grid")
    sys.exit(1)
print("children", grid.get_child_count())
states = grid.get_state_set()
print("manages-descendants", states.contains(Atspi.StateType.MANAGES_DESCENDANTS))
for i in range(4):
    item = grid.get_child_at_index(i)
    print("item", i, item.get_role_name(), item.get_name(),
          item.get_state_set().contains(Atspi.StateType.SELECTED))
count = Atspi.Selection.get_n_selected_children(grid)
print("selected", count)
for i in range(count):
    print("selected-item", Atspi.Selection.get_selected_child(grid, i).get_name())
Atspi.Selection.select_child(grid, 2)
print("selected", Atspi.Selection.get_n_selected_children(grid))
Atspi.Selection.select_all(grid)
for i in range(grid.get_child_count()):
    item = grid.get_child_at_index(i)
    print("all", i, item.get_name(), item.get_state_set().contains(Atspi.StateType.SELECTED))
print("done")
)PY";

// The list's client: finds the one table, reads its headers, its rows and
// their cells, and what is selected.
const char *const table_client = R"PY(

def shown(text):
    # A date is the machine's clock: only its form is checked.
    return "<date>" if re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d", text or "") else text

table = find(app, Atspi.Role.TABLE)
if table is None:
    print("no table")
    sys.exit(1)
print("name", table.get_name())
print("rows", Atspi.Table.get_n_rows(table), "columns", Atspi.Table.get_n_columns(table))
for c in range(Atspi.Table.get_n_columns(table)):
    header = Atspi.Table.get_column_header(table, c)
    print("header", c, header.get_role_name() if header else None, header.get_name() if header else None)
print("children", table.get_child_count())
for r in range(3):
    row = table.get_child_at_index(r)
    cells = [row.get_child_at_index(c) for c in range(row.get_child_count())]
    print("row", r, row.get_role_name(), row.get_name(),
          row.get_state_set().contains(Atspi.StateType.SELECTED),
          "|", " | ".join(shown(cell.get_name()) for cell in cells))
    at = Atspi.Table.get_accessible_at(table, r, 1)
    print("at", r, 1, at.get_role_name(), at.get_name(),
          at.get_state_set().contains(Atspi.StateType.SELECTED))
print("selected", Atspi.Selection.get_n_selected_children(table))
print("done")
)PY";

// A pid of 0 means that no launcher was started; the test and main() both check for it.
struct Bus {
    GPid pid = 0;
};

Bus a11y_bus;

// Starts the accessibility bus inside the test's session bus and switches
// accessibility on, before GTK starts and loads its bridge.
bool start_accessibility_bus()
{
    if (!g_file_test(launcher, G_FILE_TEST_IS_EXECUTABLE))
        return false;
    const char *argv[] = {launcher, "--launch-immediately", nullptr};
    if (!g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                       nullptr, &a11y_bus.pid, nullptr))
        return false;
    g_autoptr(GDBusConnection) session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (session == nullptr)
        return false;
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    // The launcher needs time to claim its name on the session bus, so the call is repeated every
    // 50 ms until it is answered or 10 s have passed. Auto-start is off, so that only a launcher
    // already running can answer and the bus does not activate a second one.
    for (;;) {
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
        if (reply != nullptr)
            break;
        if (g_get_monotonic_time() > deadline)
            return false;
        g_usleep(50000);
    }
    g_autoptr(GVariant) set = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    // Any of these inherited variables could keep GTK's bridge from loading or send it to another
    // bus. GTK reads them as it starts, so they have to go before that.
    g_unsetenv("NO_AT_BRIDGE");
    g_unsetenv("GTK_MODULES");
    g_unsetenv("AT_SPI_BUS_ADDRESS");
    return set != nullptr;
}

// Runs the client while the main loop keeps answering it; returns its output lines.
std::vector<std::string> read_over_atspi(const char *program = client)
{
    g_autofree char *script = g_build_filename(g_get_tmp_dir(), "grid-client.py", nullptr);
    std::string whole = std::string(client_start) + program;
    EXPECT_TRUE(g_file_set_contents(script, whole.c_str(), -1, nullptr));
    std::string pid = std::to_string(getpid());
    const char *argv[] = {"/usr/bin/python3", script, pid.c_str(), nullptr};
    GPid child = 0;
    int out = -1;
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char **>(argv), nullptr,
                                  G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &child, nullptr,
                                  &out, nullptr, &error)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    bool exited = false;
    g_child_watch_add(child, [](GPid, int, gpointer done) { *static_cast<bool *>(done) = true; },
                      &exited);
    EXPECT_TRUE(pump_until([&] { return exited; }, 60000)) << "the client did not finish";
    g_autoptr(GIOChannel) channel = g_io_channel_unix_new(out);
    g_io_channel_set_close_on_unref(channel, TRUE);
    g_autofree char *text = nullptr;
    g_io_channel_read_to_end(channel, &text, nullptr, nullptr);
    g_spawn_close_pid(child);
    std::vector<std::string> lines;
    g_auto(GStrv) split = g_strsplit(text != nullptr ? text : "", "\n", -1);
    for (char **l = split; *l != nullptr; l++)
        if (**l != '\0')
            lines.emplace_back(*l);
    return lines;
}

TEST(AccessibleGrid, AScreenReaderReadsItemsAndSelectionOverAtspi)
{
    ASSERT_NE(a11y_bus.pid, 0) << "no accessibility bus: tools/setup.sh installs at-spi2-core";
    TempDir dir("atspi");
    for (const char *name : {"alpha.txt", "beta.txt", "gamma.txt", "delta.txt", "epsilon.txt"})
        dir.file(name);
    ensure_window(dir.path.c_str());
    ASSERT_TRUE(wait_rows(5));
    select_names({"beta.txt", "epsilon.txt"});

    auto lines = read_over_atspi();
    std::vector<std::string> expected = {
        "children 5",
        "manages-descendants True",
        "item 0 icon alpha.txt False",
        "item 1 icon beta.txt True",
        "item 2 icon delta.txt False",
        "item 3 icon epsilon.txt True",
        "selected 2",
        "selected-item beta.txt",
        "selected-item epsilon.txt",
        "selected 3", // delta.txt, selected through the interface
        "all 0 alpha.txt True",
        "all 1 beta.txt True",
        "all 2 delta.txt True",
        "all 3 epsilon.txt True",
        "all 4 gamma.txt True",
        "done",
    };
    EXPECT_EQ(lines, expected);
    // Each call was answered before the client went on: the grid is selected whole by now.
    EXPECT_EQ(selected_rows(), (std::vector<int>{0, 1, 2, 3, 4}));
}

// The list is read as a tree view's is: a table with named column headers,
// whose rows hold one cell per column, each with its column's text.
TEST(AccessibleGrid, AScreenReaderReadsTheListAsATableOverAtspi)
{
    ASSERT_NE(a11y_bus.pid, 0) << "no accessibility bus: tools/setup.sh installs at-spi2-core";
    TempDir dir("atspi-list");
    dir.folder("archive");
    dir.file("notes.txt", "x");
    dir.file("report.txt", std::string(2048, 'x'));
    ensure_window(dir.path.c_str());
    choose_view("list");
    ASSERT_TRUE(load_and_wait(dir.path, 3));
    select_names({"report.txt"});

    auto lines = read_over_atspi(table_client);
    std::vector<std::string> expected = {
        "name Files",
        "rows 3 columns 3",
        "header 0 push button Name",
        "header 1 push button Size",
        "header 2 push button Modified",
        "children 3",
        "row 0 table row archive False | archive |  | <date>",
        "at 0 1 table cell  False",
        "row 1 table row notes.txt False | notes.txt | 1 byte | <date>",
        "at 1 1 table cell 1 byte False",
        // GLib puts a no-break space between a size and its unit.
        "row 2 table row report.txt True | report.txt | 2.0\u00a0kB | <date>",
        "at 2 1 table cell 2.0\u00a0kB True",
        "selected 1",
        "done",
    };
    EXPECT_EQ(lines, expected);
    choose_view("grid");
}

} // namespace

int main(int argc, char **argv)
{
    // This has to come before run_tests(), because the environment changed here must be in place
    // when GTK starts.
    start_accessibility_bus();
    int status = run_tests(argc, argv);
    // The check matters beyond tidiness: kill() with pid 0 would signal this program's whole
    // process group.
    if (a11y_bus.pid != 0)
        kill(a11y_bus.pid, SIGTERM);
    return status;
}
