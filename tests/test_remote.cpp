// Remote locations end to end, against a real sftp server on 127.0.0.1 served
// through gvfs (tests/sftp_peer.sh starts it): typing a URI mounts and lists
// it, copies go both ways, trash is refused without loss, Properties and the
// ancestors menu describe it, and unmounting it from the sidebar sends the
// view home. The server shares this machine's file system, so every remote
// folder here is also a local one: contents are checked on the server's side.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "browse/listing.h"
#include "fixture_copy.h"
#include "ops/commands.h"
#include "ops/transfer.h"
#include "fixture_views.h"
#include "places_fixture.h"

namespace {

// "sftp://USER@127.0.0.1:PORT/", or empty when the server could not start.
std::string server()
{
    const char *uri = g_getenv("KORVANE_SFTP");
    // A std::string must not be built from a null pointer, so an unset variable becomes the empty
    // string that REQUIRE_SERVER tests for.
    return uri != nullptr ? uri : "";
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave the helper and let the caller run on.
#define REQUIRE_SERVER()                                                                        \
    do {                                                                                        \
        if (server().empty()) {                                                                 \
            const char *why = g_getenv("KORVANE_SFTP_SKIP");                                    \
            GTEST_SKIP() << "no sftp server: "                                                  \
                         << (why != nullptr ? why : "run through tests/sftp_peer.sh");          \
        }                                                                                       \
    } while (0)

// The server's URI of a local absolute path, each component escaped.
std::string remote_uri(const std::string &path)
{
    // The leading slash is dropped because server() already ends in one, and "/" is allowed so
    // that it still separates components. FALSE escapes bytes outside ASCII too: "/tmp/two words"
    // becomes "tmp/two%20words" after the server's part. The path must be absolute, or its first
    // letter is lost.
    g_autofree char *escaped = g_uri_escape_string(path.c_str() + 1, "/", FALSE);
    return server() + escaped;
}

// The caller owns the reference returned. Making a GFile does no I/O, so this works while the
// server is unmounted.
GFile *remote(const std::string &path)
{
    return g_file_new_for_uri(remote_uri(path).c_str());
}

// Compares locations, not their text, so two spellings that GIO takes for the same file count as
// equal. Before anything has been loaded the answer is false.
bool showing(GFile *location)
{
    return b.current != nullptr && g_file_equal(b.current, location);
}

// Asks GIO afresh on each call and ignores the error, so a lookup that fails for whatever reason
// counts as not mounted.
bool is_mounted()
{
    g_autoptr(GFile) root = g_file_new_for_uri(server().c_str());
    g_autoptr(GMount) mount = g_file_find_enclosing_mount(root, nullptr, nullptr);
    return mount != nullptr;
}

// Unmounts the server behind the program's back, so a test can start unmounted.
void unmount_server()
{
    g_autoptr(GFile) root = g_file_new_for_uri(server().c_str());
    g_autoptr(GMount) mount = g_file_find_enclosing_mount(root, nullptr, nullptr);
    if (mount == nullptr)
        return;
    // The unmount is asynchronous: its callback sets this flag from the main loop, which the wait
    // below keeps turning.
    bool finished = false;
    g_mount_unmount_with_operation(
        mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr,
        [](GObject *source, GAsyncResult *result, gpointer done) {
            g_autoptr(GError) error = nullptr;
            // The message is streamed when the check fails, which is when GIO has set the error,
            // so the null error of a success is not read.
            EXPECT_TRUE(g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &error))
                << error->message;
            *static_cast<bool *>(done) = true;
        },
        &finished);
    ASSERT_TRUE(pump_until([&] { return finished; }, 30000));
    // The end of the operation and the loss of the mount are waited for one after the other, so
    // that a test starts with lookups that no longer find the server. A fatal failure here leaves
    // this helper and not the test, which is why a caller checks is_mounted() again.
    ASSERT_TRUE(pump_until([] { return !is_mounted(); }, 10000));
}

// Mounting and listing over ssh take longer than a local listing.
bool wait_listing(int rows)
{
    return pump_until([&] { return listing_settled() && row_count() == rows; }, 30000);
}

bool open_and_wait(GFile *location, int rows)
{
    load(location, TRUE);
    return wait_listing(rows);
}

// Reads the size on the server's side or here, through the local path. A missing file gives 0, the
// same as an empty one, so compare it with a size above zero.
guint64 content_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<guint64>(st.st_size) : 0;
}

// Text left in a hidden label counts as no status, since the user cannot see it.
std::string status()
{
    return gtk_widget_get_visible(GTK_WIDGET(b.status_label)) ? gtk_label_get_text(b.status_label)
                                                              : "";
}

class Remote : public testing::Test {
protected:
    void SetUp() override
    {
        // The skip comes first, so without a server SetUp makes no window. Skipping in SetUp also
        // keeps the test body from running.
        REQUIRE_SERVER();
        ensure_window();
        // Tests count the error dialogs on screen, so one left by an earlier test would be taken
        // for this test's own.
        close_error_dialogs();
    }
    void TearDown() override { close_error_dialogs(); }
};

TEST_F(Remote, ATypedUriIsMountedThenListedWithOneHistoryEntry)
{
    TempDir tree("served");
    tree.file("a.txt", "alpha");
    tree.folder("sub");
    // On disk but not listed: the folder has three entries, and the waits below expect two rows.
    tree.file(".hidden", "");
    // Declared after the TempDir, so it is destroyed before it, while the served folder still
    // exists. The other tests keep the same order.
    BackHome back;
    unmount_server();
    ASSERT_FALSE(is_mounted());
    g_autoptr(GFile) folder = remote(tree.path);
    // The new entry should land at this index: with 3 entries before, the length becomes 4 and
    // history_index becomes 3. The length is asserted before that slot is read, since reading past
    // the end of the array would be undefined.
    guint before = b.history->len;

    gtk_entry_set_text(b.location_entry, remote_uri(tree.path).c_str());
    gtk_widget_activate(GTK_WIDGET(b.location_entry));

    ASSERT_TRUE(wait_listing(2)) << "rows listed: " << row_count();
    auto names = listed_names();
    // The order of the rows is not what is tested, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_TRUE(is_mounted()) << "the program's mount operation mounted the server";
    EXPECT_TRUE(showing(folder));
    // The detour through the mount records nothing more.
    ASSERT_EQ(b.history->len, before + 1);
    EXPECT_EQ(b.history_index, before);
    EXPECT_TRUE(g_file_equal(G_FILE(g_ptr_array_index(b.history, before)), folder));
    // The entry shows GIO's parse name for the folder, which need not be the text that was typed,
    // so the expected value is computed from the GFile.
    g_autofree char *parse_name = g_file_get_parse_name(folder);
    EXPECT_STREQ(gtk_entry_get_text(b.location_entry), parse_name);
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.back_button)));
    EXPECT_EQ(error_texts(), std::vector<std::string>{});

    // What the entry shows can be typed again: the same folder, no new entry.
    gtk_widget_activate(GTK_WIDGET(b.location_entry));
    EXPECT_TRUE(wait_listing(2));
    EXPECT_TRUE(showing(folder));
    EXPECT_EQ(b.history->len, before + 1);
}

// A port held by a socket that never listens refuses every connection.
TEST_F(Remote, AServerThatRefusesIsReportedOnceAndStaysInTheHistory)
{
    BackHome back;
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    // Zeroed, so sin_port is 0 and bind() picks a free port; getsockname() then tells which one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length), 0);
    std::string uri = server().substr(0, server().rfind(':') + 1) +
                      std::to_string(ntohs(address.sin_port)) + "/tmp";
    g_autoptr(GFile) refused = g_file_new_for_uri(uri.c_str());
    guint before = b.history->len;

    gtk_entry_set_text(b.location_entry, uri.c_str());
    gtk_widget_activate(GTK_WIDGET(b.location_entry));

    // An EXPECT, so that the test runs on after a failure and still closes the socket below.
    EXPECT_TRUE(pump_until([] { return !error_dialogs().empty(); }, 30000))
        << "the failed mount was not reported";
    EXPECT_EQ(error_dialogs().size(), 1u);
    // The failed location stays the current one, with no rows and a history entry of its own, so
    // the user can see and correct what was typed.
    EXPECT_TRUE(showing(refused));
    EXPECT_EQ(row_count(), 0);
    EXPECT_EQ(b.history->len, before + 1);
    g_autofree char *parse_name = g_file_get_parse_name(refused);
    EXPECT_STREQ(gtk_entry_get_text(b.location_entry), parse_name);
    // Held until the failure has been reported: closed earlier, the port could go to another
    // program that does answer.
    close(holder);
    close_error_dialogs();

    gtk_button_clicked(b.back_button);
    EXPECT_FALSE(showing(refused));
    // The refused location took index `before`, so Back lands one lower: with 3 entries beforehand
    // it stood at 3 and Back goes to 2.
    EXPECT_EQ(b.history_index, before - 1);
}

TEST_F(Remote, CopiesFromAndToTheServerKeepTheContents)
{
    TempDir served("served");
    served.file("down.txt", "from the server\n");
    served.folder("downdir/deeper");
    served.file("downdir/deeper/leaf.txt", "leaf on the server");
    TempDir local("local");
    local.file("up.txt", "from here\n");
    local.folder("updir");
    local.file("updir/inner.txt", std::string(200000, 'x'));
    BackHome back;
    g_autoptr(GFile) folder = remote(served.path);
    g_autoptr(GFile) here = g_file_new_for_path(local.path.c_str());

    // From the server: copied there, pasted here.
    ASSERT_TRUE(open_and_wait(folder, 2));
    select_names({"down.txt", "downdir"});
    action(nullptr, GINT_TO_POINTER(ACTION_COPY));
    ASSERT_TRUE(open_and_wait(here, 2));
    EXPECT_EQ(run_transfer([] { action(nullptr, GINT_TO_POINTER(ACTION_PASTE)); }),
              "Copying files");
    EXPECT_EQ(status(), "");
    EXPECT_EQ(error_texts(), std::vector<std::string>{});
    EXPECT_EQ(file_content(local / "down.txt"), "from the server\n");
    EXPECT_EQ(file_content(local / "downdir/deeper/leaf.txt"), "leaf on the server");
    EXPECT_TRUE(wait_listing(4)) << "the destination is listed again";

    // To the server: copied here, pasted there.
    select_names({"up.txt", "updir"});
    action(nullptr, GINT_TO_POINTER(ACTION_COPY));
    ASSERT_TRUE(open_and_wait(folder, 2));
    EXPECT_EQ(run_transfer([] { action(nullptr, GINT_TO_POINTER(ACTION_PASTE)); }),
              "Copying files");
    EXPECT_EQ(status(), "");
    EXPECT_EQ(error_texts(), std::vector<std::string>{});
    EXPECT_EQ(file_content(served / "up.txt"), "from here\n");
    EXPECT_EQ(file_content(served / "updir/inner.txt"), std::string(200000, 'x'));
    EXPECT_TRUE(wait_listing(4));
    auto names = listed_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"down.txt", "downdir", "up.txt", "updir"}));

    // The sources are untouched on both sides.
    EXPECT_EQ(file_content(served / "down.txt"), "from the server\n");
    EXPECT_EQ(file_content(local / "up.txt"), "from here\n");

    // Pasting again clashes with every name on the server, which is kept as it was.
    EXPECT_EQ(run_transfer([] { action(nullptr, GINT_TO_POINTER(ACTION_PASTE)); }),
              "Copying files");
    EXPECT_EQ(status(), "Some items could not be processed.");
    auto errors = error_dialogs();
    ASSERT_EQ(errors.size(), 1u);
    std::string log = error_message(errors[0]);
    for (const char *name : {"\u2068up.txt\u2069: ", "\u2068updir\u2069: "})
        EXPECT_TRUE(log.starts_with(name) || log.find(std::string("\n") + name) != log.npos)
            << name << " in\n" << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_EQ(file_content(served / "up.txt"), "from here\n");
    EXPECT_EQ(file_content(served / "updir/inner.txt"), std::string(200000, 'x'));
}

// The home folder seen through the server is not the home folder here.
TEST_F(Remote, ServerFoldersGetNoSpecialIcons)
{
    BackHome back;
    // Counts the entries on disk, dot files included, though the view leaves those out, so this
    // test needs a home folder without them.
    int entries = 0;
    if (GDir *dir = g_dir_open(g_get_home_dir(), 0, nullptr)) {
        while (g_dir_read_name(dir) != nullptr)
            entries++;
        g_dir_close(dir);
    }
    g_autoptr(GFile) home = remote(g_get_home_dir());
    ASSERT_TRUE(open_and_wait(home, entries));

    GtkTreeIter iter;
    auto *model = GTK_TREE_MODEL(b.store);
    int folders = 0;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        // gtk_tree_model_get hands out a copy of the name and a reference to the icon. Both are
        // declared inside the loop, so each row's are released before the next is read.
        g_autofree char *name = nullptr;
        g_autoptr(GIcon) icon = nullptr;
        gboolean is_dir = FALSE;
        gtk_tree_model_get(model, &iter, COL_NAME, &name, COL_IS_DIR, &is_dir, COL_ICON, &icon,
                           -1);
        // The row's name is turned back into the local path, to ask which icon that folder would
        // get if it were opened directly. Null means that it is not a special folder.
        std::string here = std::string(g_get_home_dir()) + "/" + name;
        const char *special = special_folder_icon(here.c_str());
        if (!is_dir || special == nullptr)
            continue;
        folders++;
        SCOPED_TRACE(name);
        // gvfs gives every folder the themed icon of its content type.
        ASSERT_TRUE(G_IS_THEMED_ICON(icon));
        // A themed icon holds a null-terminated list of names, fallbacks among them; the special
        // one must not be anywhere in it.
        for (const char *const *n = g_themed_icon_get_names(G_THEMED_ICON(icon)); *n; n++)
            EXPECT_STRNE(*n, special);
    }
    // Without a special folder in this home the loop would have compared nothing and the test
    // would pass for no reason.
    EXPECT_GT(folders, 0) << "no special folder in this home";
}

// Server locations have no local path: the overlap tests on the files alone hold.
TEST_F(Remote, PastingOntoItselfOnTheServerIsAnOverlap)
{
    TempDir served("served");
    served.file("down.txt", "on the server");
    served.folder("downdir");
    BackHome back;
    g_autoptr(GFile) folder = remote(served.path);
    ASSERT_TRUE(open_and_wait(folder, 2));
    select_names({"down.txt", "downdir"});
    action(nullptr, GINT_TO_POINTER(ACTION_COPY));

    struct Case {
        std::string into;
        std::vector<std::string> failed;
    };
    for (const Case &c : {Case{served.path, {"down.txt", "downdir"}},
                          Case{served / "downdir", {"downdir"}}}) {
        SCOPED_TRACE(c.into);
        g_autoptr(GFile) into = remote(c.into);
        ASSERT_TRUE(open_and_wait(into, c.into == served.path ? 2 : 0));
        EXPECT_EQ(run_transfer([] { action(nullptr, GINT_TO_POINTER(ACTION_PASTE)); }),
                  "Copying files");
        std::string expected;
        for (const auto &name : c.failed)
            expected += log_line(name, "Source and destination overlap");
        auto errors = error_dialogs();
        ASSERT_EQ(errors.size(), 1u);
        std::string log = error_message(errors[0]);
        EXPECT_EQ(log.size(), expected.size()) << log;
        for (const auto &name : c.failed)
            EXPECT_NE(log.find(log_line(name, "Source and destination overlap")), log.npos) << log;
        close_error_dialogs();
    }
    // What was no overlap was copied; nothing was duplicated beside itself.
    EXPECT_EQ(file_content(served / "downdir/down.txt"), "on the server");
    EXPECT_EQ(file_content(served / "downdir/downdir"), "<missing>");
    g_autoptr(GDir) dir = g_dir_open(served.path.c_str(), 0, nullptr);
    int entries = 0;
    while (g_dir_read_name(dir) != nullptr)
        entries++;
    EXPECT_EQ(entries, 2);
}

// A folder cannot be moved off the server in one step, and the server has no
// trash to take the source: once the copy is complete, the source is deleted.
TEST_F(Remote, MovingOffTheServerLosesNothing)
{
    TempDir served("served");
    served.file("loose.txt", "single file");
    served.folder("box");
    served.file("box/inside.txt", "in the box");
    TempDir local("local");
    BackHome back;
    g_autoptr(GFile) folder = remote(served.path);
    g_autoptr(GFile) here = g_file_new_for_path(local.path.c_str());
    ASSERT_TRUE(open_and_wait(folder, 2));
    select_names({"box", "loose.txt"});
    action(nullptr, GINT_TO_POINTER(ACTION_CUT));
    ASSERT_TRUE(open_and_wait(here, 0));

    EXPECT_EQ(run_transfer([] { action(nullptr, GINT_TO_POINTER(ACTION_PASTE)); }),
              "Moving files");
    EXPECT_EQ(file_content(local / "loose.txt"), "single file");
    EXPECT_EQ(file_content(served / "loose.txt"), "<missing>") << "a plain file moves whole";
    // Arrival here and removal there are both checked, since either one alone would also hold if a
    // file were left behind or lost.
    EXPECT_EQ(file_content(local / "box/inside.txt"), "in the box");
    EXPECT_FALSE(g_file_test((served / "box").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(status(), "");
    EXPECT_EQ(error_texts(), std::vector<std::string>{});
}

// One big file is one item: the bar moves with its bytes long before the item
// is done, and screen readers hear the progress text as the bar's name.
TEST_F(Remote, ProgressMovesWithTheBytesOfABigFile)
{
    TempDir served("served");
    {
        std::string big = served / "big.bin";
        FILE *out = fopen(big.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::string block(1 << 20, 'k');
        // 300 blocks of 1 MiB, 314,572,800 bytes in one file, so the item count stands still while
        // the bytes move.
        for (int i = 0; i < 300; i++)
            fwrite(block.data(), 1, block.size(), out);
        fclose(out);
    }
    TempDir local("local");
    BackHome back;
    g_autoptr(GFile) folder = remote(served.path);
    g_autoptr(GFile) here = g_file_new_for_path(local.path.c_str());
    ASSERT_TRUE(open_and_wait(folder, 1));
    select_names({"big.bin"});
    action(nullptr, GINT_TO_POINTER(ACTION_COPY));
    ASSERT_TRUE(open_and_wait(here, 0));

    // Started directly and not through run_transfer, because the dialog has to be sampled while it
    // is on screen.
    action(nullptr, GINT_TO_POINTER(ACTION_PASTE));
    std::vector<double> seen;
    std::string name;
    EXPECT_TRUE(pump_until(
        [&] {
            GtkWidget *dialog = transfer_dialog();
            // No dialog and no samples means that it has not come up yet, so the wait goes on. No
            // dialog after some samples means that the transfer is over.
            if (dialog == nullptr)
                return !seen.empty();
            GtkProgressBar *bar = progress_bar(dialog);
            if (bar != nullptr) {
                seen.push_back(gtk_progress_bar_get_fraction(bar));
                name = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(bar)));
            }
            return false;
        },
        60000));
    EXPECT_EQ(content_size(local / "big.bin"), 300u << 20);
    double most = *std::max_element(seen.begin(), seen.end());
    bool between = std::any_of(seen.begin(), seen.end(), [](double f) { return f > 0.05 && f < 0.95; });
    EXPECT_TRUE(between) << "the bar sat still until the file was done: up to " << most;
    // Equal neighbours pass, as several looks may fall between two updates; a smaller value after
    // a larger one fails.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the bar went back";
    // The name kept is the one from the last look at the bar, when the single item was still
    // unfinished.
    EXPECT_EQ(name, "0 of 1 items processed");
}

TEST_F(Remote, TrashIsRefusedPerItemAndNothingIsLost)
{
    TempDir served("served");
    served.file("one.txt", "first");
    served.file("two.txt", "second");
    served.folder("box");
    served.file("box/inside.txt", "kept");
    served.file("probe", "");
    BackHome back;
    g_autoptr(GFile) folder = remote(served.path);
    ASSERT_TRUE(open_and_wait(folder, 4));

    // What GIO answers when asked to trash a file there.
    g_autoptr(GFile) probe = remote(served / "probe");
    g_autoptr(GError) refusal = nullptr;
    ASSERT_FALSE(g_file_trash(probe, nullptr, &refusal)) << "this server has a trash";
    ASSERT_TRUE(wait_listing(4));

    select_names({"box", "one.txt", "two.txt"});
    EXPECT_EQ(run_transfer([] { action(nullptr, GINT_TO_POINTER(ACTION_TRASH)); }),
              "Moving to Trash");

    EXPECT_EQ(status(), "Some items could not be processed.");
    auto errors = error_dialogs();
    ASSERT_EQ(errors.size(), 1u);
    std::string reason = refusal->message;
    // One line per item.
    auto lines = error_message(errors[0]);
    for (const char *name : {"box", "one.txt", "two.txt"})
        EXPECT_NE(lines.find(log_line(name, reason)), std::string::npos) << name << " in\n"
                                                                         << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;

    EXPECT_EQ(file_content(served / "one.txt"), "first");
    EXPECT_EQ(file_content(served / "two.txt"), "second");
    EXPECT_EQ(file_content(served / "box/inside.txt"), "kept");
    EXPECT_TRUE(wait_listing(4)) << "the folder is listed again, whole";
    EXPECT_TRUE(showing(folder));
}

// Searches depth first and returns the first check button, or null when there is none. A radio
// button would match as well, since its class derives from GtkCheckButton. The widget stays owned
// by its container.
GtkToggleButton *find_check(GtkWidget *widget)
{
    if (GTK_IS_CHECK_BUTTON(widget))
        return GTK_TOGGLE_BUTTON(widget);
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    // Frees the list but not the widgets in it, which belong to the container.
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *l = children; l != nullptr; l = l->next)
        if (GtkToggleButton *found = find_check(GTK_WIDGET(l->data)))
            return found;
    return nullptr;
}

TEST_F(Remote, PropertiesDescribeARemoteEntry)
{
    TempDir served("served");
    served.file("notes.txt", std::string(1234, 'n'));
    served.folder("papers");
    // 2021-03-04 05:06:07 UTC; the dialog shows UTC.
    constexpr time_t stamp = 1614834367;
    struct utimbuf times = {stamp, stamp};
    ASSERT_EQ(utime((served / "notes.txt").c_str(), &times), 0);
    ASSERT_EQ(utime((served / "papers").c_str(), &times), 0);
    ASSERT_EQ(chmod((served / "notes.txt").c_str(), 0640), 0);
    ASSERT_EQ(chmod((served / "papers").c_str(), 0750), 0);
    BackHome back;
    g_autoptr(GFile) folder = remote(served.path);
    ASSERT_TRUE(open_and_wait(folder, 2));

    struct Case {
        const char *name;
        const char *content_type;
        const char *permissions;
        bool executable_switch;
    };
    for (const Case &c : {Case{"notes.txt", "text/plain", "0640", true},
                          Case{"papers", "inode/directory", "0750", false}}) {
        SCOPED_TRACE(c.name);
        select_names({c.name});
        action(nullptr, GINT_TO_POINTER(ACTION_PROPERTIES));
        ASSERT_TRUE(pump_until([] { return !properties_dialogs().empty(); }, 10000));
        GtkWidget *dialog = properties_dialogs().at(0);
        EXPECT_EQ(text_property(dialog, "text"), c.name);
        g_autofree char *secondary = nullptr;
        g_object_get(dialog, "secondary-text", &secondary, nullptr);
        g_autofree char *type = g_content_type_get_description(c.content_type);
        struct stat st;
        ASSERT_EQ(stat((served / c.name).c_str(), &st), 0);
        g_autofree char *size = g_format_size(st.st_size);
        EXPECT_EQ(std::string(secondary), "Location  " + remote_uri(served / c.name) +
                                              "\nType  " + type + "\nSize  " + size +
                                              "\nModified  2021-03-04 05:06\nPermissions  " +
                                              c.permissions);
        GtkToggleButton *check = find_check(
            gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));
        EXPECT_EQ(check != nullptr, c.executable_switch);
        EXPECT_EQ(error_texts(), std::vector<std::string>{});

        if (check == nullptr) {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
            continue;
        }
        // The switch writes the mode through the server.
        EXPECT_FALSE(gtk_toggle_button_get_active(check));
        gtk_toggle_button_set_active(check, TRUE);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_APPLY);
        std::string path = served / c.name;
        EXPECT_TRUE(pump_until(
            [&] {
                struct stat written;
                return stat(path.c_str(), &written) == 0 && (written.st_mode & 07777) == 0750;
            },
            10000))
            << "the mode was not written";
        EXPECT_EQ(error_texts(), std::vector<std::string>{});
    }
    EXPECT_TRUE(pump_until([] { return properties_dialogs().empty(); }, 2000));
}

// Finds the button by its place: the back button's parent is the header bar, and the path button
// is the first child of that bar's title widget. Moving either in the layout breaks this helper.
// It returns null when the title has no children.
GtkButton *path_button()
{
    GtkWidget *header = gtk_widget_get_parent(GTK_WIDGET(b.back_button));
    GtkWidget *title = gtk_header_bar_get_custom_title(GTK_HEADER_BAR(header));
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(title));
    return children != nullptr ? GTK_BUTTON(children->data) : nullptr;
}

TEST_F(Remote, TheAncestorsMenuEndsAtTheServerRoot)
{
    TempDir served("served");
    // A space and letters outside ASCII, which a URI has to escape, so the labels are tested on
    // names where URI and path differ.
    served.folder("two words/été");
    std::string deepest = served / "two words/été";
    BackHome back;
    g_autoptr(GFile) folder = remote(deepest);
    ASSERT_TRUE(open_and_wait(folder, 0));

    gtk_button_clicked(path_button());
    GtkMenu *menu = wait_menu();
    ASSERT_NE(menu, nullptr);
    // An absolute path has one slash for each folder: "/tmp/a/two words/été" has four, so the menu
    // holds five items, the root included.
    auto labels = menu_labels(menu);
    // The root, then one item per folder of the path.
    ASSERT_EQ(labels.size(),
              1 + static_cast<size_t>(std::count(deepest.begin(), deepest.end(), '/')));
    EXPECT_EQ(labels.front(), server());
    EXPECT_EQ(labels.back(), gtk_entry_get_text(b.location_entry));
    // Each label names its folder the way the entry would parse it.
    g_autoptr(GFile) at = g_object_ref(folder);
    // Walks from the deepest label up to the root while `at` climbs beside it. The index is tested
    // before it is lowered, so with five labels the body sees 4 down to 0 and the unsigned value
    // does not wrap inside it.
    for (size_t i = labels.size(); i-- > 0;) {
        SCOPED_TRACE(labels[i]);
        g_autoptr(GFile) parsed = g_file_parse_name(labels[i].c_str());
        EXPECT_TRUE(g_file_equal(parsed, at));
        GtkMenuItem *item = menu_item(menu, labels[i]);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(g_file_equal(G_FILE(g_object_get_data(G_OBJECT(item), "folder")), at));
        GFile *parent = g_file_get_parent(at);
        // Assigning to an autoptr variable does not release what it held, so the old reference is
        // dropped by hand before the parent takes its place.
        g_object_unref(at);
        at = parent;
        // The root's parent is null, and g_file_equal must not be given that on another turn.
        if (at == nullptr)
            break;
    }
    EXPECT_EQ(at, nullptr) << "the server's root has no parent";

    guint before = b.history->len;
    choose(menu, labels.front());
    g_autoptr(GFile) root = g_file_new_for_uri(server().c_str());
    // Checked without turning the main loop: the location changes at once, and its rows come
    // later.
    EXPECT_TRUE(showing(root));
    EXPECT_EQ(b.history->len, before + 1);
    EXPECT_TRUE(pump_until(
        [] {
            auto names = listed_names();
            // The root's entry count differs between machines, so a name that should be there is
            // looked for instead of a number of rows.
            return std::find(names.begin(), names.end(), "tmp") != names.end();
        },
        30000))
        << "the server's root is listed";
    EXPECT_EQ(error_texts(), std::vector<std::string>{});
}

// Returns null when no row has exactly this label, so callers wait for the row to appear before
// they describe or click it.
GtkWidget *row_labelled(const std::string &label)
{
    for (GtkWidget *row : place_rows())
        if (describe(row).label == label)
            return row;
    return nullptr;
}

TEST_F(Remote, UnmountingFromTheSidebarSendsTheViewHome)
{
    TempDir served("served");
    served.folder("inner");
    served.file("inner/file.txt", "stays on the server");
    BackHome back;
    g_autoptr(GFile) folder = remote(served / "inner");
    ASSERT_TRUE(open_and_wait(folder, 1));
    g_autoptr(GFile) root = g_file_new_for_uri(server().c_str());
    g_autoptr(GMount) mount = g_file_find_enclosing_mount(root, nullptr, nullptr);
    ASSERT_NE(mount, nullptr);
    // A copy of the name, still usable for finding the row, or its absence, once the mount is
    // gone.
    g_autofree char *name = g_mount_get_name(mount);

    // GIO adds gvfs's own monitor to the native one that GIO_USE_VOLUME_MONITOR
    // picks, so the unix monitor of these tests still sees the server.
    ASSERT_TRUE(pump_until([&] { return row_labelled(name) != nullptr; }))
        << "no sidebar row for " << name;
    ASSERT_TRUE(sidebar_laid_out());
    Place place = describe(row_labelled(name));
    EXPECT_EQ(place.eject, "Unmount");
    EXPECT_EQ(place.icon, "folder-remote");

    // The row opens the server's root.
    gtk_button_clicked(GTK_BUTTON(main_button(row_labelled(name))));
    EXPECT_TRUE(showing(root));
    // Goes back into a folder below the root, so that the unmount happens while the view is inside
    // the mount and not at its top.
    load(folder, TRUE);
    ASSERT_TRUE(wait_listing(1));

    ASSERT_TRUE(sidebar_laid_out());
    click_middle(eject_button(row_labelled(name)), 1);
    EXPECT_TRUE(pump_until(
        [] {
            g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
            return showing(home);
        },
        30000))
        << "still showing the unmounted server";
    EXPECT_TRUE(pump_until([&] { return row_labelled(name) == nullptr; }, 10000))
        << "the row outlived its mount";
    EXPECT_FALSE(is_mounted());
    EXPECT_EQ(error_texts(), std::vector<std::string>{});
    // Unmounting ends the connection and deletes nothing, which the local path to the same file
    // shows.
    EXPECT_EQ(file_content(served / "inner/file.txt"), "stays on the server");

    // Back returns to the server's folder, mounting it again, with no new entry.
    guint entries = b.history->len;
    gtk_button_clicked(b.back_button);
    EXPECT_TRUE(wait_listing(1));
    EXPECT_TRUE(showing(folder));
    EXPECT_TRUE(is_mounted());
    EXPECT_EQ(b.history->len, entries);
    // Home is the last entry and the server's folder the one before it: with 5 entries home is at
    // 4 and Back goes to 3.
    EXPECT_EQ(b.history_index, entries - 2);
    EXPECT_EQ(error_texts(), std::vector<std::string>{});
}

// The gvfs daemon that serves this test's server, 0 when none does. gvfs
// starts one for every server it is asked about, the refused ones too: the
// mount tracker names the bus connection of the one mounted on our port,
// and the bus names its process.
pid_t sftp_daemon()
{
    std::string port = server().substr(server().rfind(':') + 1);
    port = port.substr(0, port.find('/'));
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    g_autoptr(GVariant) listed = g_dbus_connection_call_sync(
        bus, "org.gtk.vfs.Daemon", "/org/gtk/vfs/mounttracker", "org.gtk.vfs.MountTracker",
        "ListMounts", nullptr, G_VARIANT_TYPE("(a(sossssssbay(aya{sv})ay))"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (listed == nullptr)
        return 0;
    g_autoptr(GVariant) mounts = g_variant_get_child_value(listed, 0);
    for (gsize i = 0; i < g_variant_n_children(mounts); i++) {
        g_autoptr(GVariant) mount = g_variant_get_child_value(mounts, i);
        g_autoptr(GVariant) location = g_variant_get_child_value(mount, 10);
        g_autoptr(GVariant) keys = g_variant_get_child_value(location, 1);
        auto key = [&](const char *name) {
            g_autoptr(GVariant) value =
                g_variant_lookup_value(keys, name, G_VARIANT_TYPE_BYTESTRING);
            return std::string(value != nullptr ? g_variant_get_bytestring(value) : "");
        };
        if (key("type") != "sftp" || key("host") != "127.0.0.1" || key("port") != port)
            continue;
        const char *owner = nullptr;
        g_variant_get_child(mount, 0, "&s", &owner);
        g_autoptr(GVariant) pid = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", owner), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint32 number = 0;
        if (pid != nullptr)
            g_variant_get(pid, "(u)", &number);
        return static_cast<pid_t>(number);
    }
    return 0;
}

// Each file of a tree, by path relative to it, with its bytes; each folder as "/".
std::map<std::string, std::string> tree_of(const std::string &root)
{
    std::map<std::string, std::string> out;
    walk_tree(root,
              [&](const std::string &relative, const std::string &path, const struct stat &st) {
                  out[relative] = S_ISDIR(st.st_mode) ? "/" : file_content(path);
              });
    return out;
}

// The one log of a failed job, "" when no error dialog is open.
std::string the_log()
{
    auto errors = error_dialogs();
    EXPECT_LE(errors.size(), 1u);
    return errors.empty() ? "" : error_message(errors[0]);
}

// The daemon that serves the server killed in the middle of a file, whichever
// way the bytes go: the item fails once, in GIO's words and under the user's
// name, and nothing is under the file's own name where it was going, also
// when it is one file of a folder whose other entries then are not tried. A
// move keeps its whole source.
TEST_F(Remote, AServerGoneMidCopyIsToldOnceAndLeavesNoFinalName)
{
    struct Case {
        const char *label;
        bool to_server;
        TransferKind kind;
        bool folder; // of four big files, held at the first its copy takes
    };
    const std::vector<Case> cases = {
        {"one file to the server", true, TRANSFER_COPY, false},
        {"a folder to the server", true, TRANSFER_COPY, true},
        {"one file from the server", false, TRANSFER_COPY, false},
        {"a folder from the server", false, TRANSFER_COPY, true},
        {"a folder moved off the server", false, TRANSFER_MOVE, true},
    };
    const std::string big(4 << 20, 'b');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir served("served"), local("local");
        const TempDir &from = c.to_server ? local : served;
        const TempDir &into = c.to_server ? served : local;
        std::string item = c.folder ? "updir" : "big.bin";
        if (c.folder) {
            from.folder(item);
            for (const char *name : {"a.bin", "m.bin", "z.bin", "big.bin"})
                from.file(item + "/" + name, big);
        } else {
            from.file(item, big);
        }
        auto before = tree_of(from / item);
        BackHome back;
        g_autoptr(GFile) folder = remote(served.path);
        ASSERT_TRUE(open_and_wait(folder, c.to_server ? 0 : 1));
        pid_t daemon = sftp_daemon();
        ASSERT_NE(daemon, 0) << "no gvfsd-sftp of this session";
        if (!c.to_server) {
            g_autoptr(GFile) here = g_file_new_for_path(local.path.c_str());
            ASSERT_TRUE(open_and_wait(here, 0));
        }
        g_autoptr(GFile) source =
            c.to_server ? g_file_new_for_path((local / item).c_str()) : remote(served / item);
        // The copy takes a folder's entries in the order its location lists them.
        std::vector<std::string> entries;
        if (c.folder) {
            g_autoptr(GFileEnumerator) listing = g_file_enumerate_children(
                source, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                nullptr, nullptr);
            ASSERT_NE(listing, nullptr);
            while (GFileInfo *info = g_file_enumerator_next_file(listing, nullptr, nullptr)) {
                entries.push_back(item + "/" + g_file_info_get_name(info));
                g_object_unref(info);
            }
            ASSERT_EQ(entries.size(), 4u);
        }
        std::string held = c.folder ? entries.front() : item;
        CopyGate gate(CopyMoment::file_bytes, held);

        g_autoptr(GPtrArray) files = g_ptr_array_new_with_free_func(g_object_unref);
        g_ptr_array_add(files, g_object_ref(source));
        start_transfer(files, c.kind);
        ASSERT_TRUE(gate.wait_reached(60000));
        ASSERT_EQ(kill(daemon, SIGKILL), 0);
        gate.release();
        ASSERT_TRUE(pump_until([] { return transfer_dialog() == nullptr; }, 120000));

        std::string log = the_log();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        std::string start = log_line(held, "");
        start.pop_back();
        ASSERT_TRUE(log.starts_with(start)) << log;
        std::string reason = log.substr(start.size(), log.size() - start.size() - 1);
        EXPECT_NE(reason, "") << log;
        EXPECT_EQ(reason.find(PARTIAL_MARKER), reason.npos) << "the temporary name shows: " << log;
        EXPECT_EQ(status(), "Some items could not be processed.");
        EXPECT_FALSE(exists(into / held)) << "a cut-off file under its own name";
        // Where the server is gone its partial file cannot be removed; here it can.
        if (!c.to_server) {
            EXPECT_EQ(partials(local.path), std::vector<std::string>{});
        }
        if (c.kind == TRANSFER_MOVE) {
            EXPECT_EQ(tree_of(from / item), before) << "the source lost something";
        }
        close_error_dialogs();
    }
}

// The server's folder at `path` through a second mount: the server named
// by "localhost" instead of its address.
GFile *by_other_name(const std::string &path)
{
    std::string uri = remote_uri(path);
    uri.replace(uri.find("127.0.0.1"), strlen("127.0.0.1"), "localhost");
    return g_file_new_for_uri(uri.c_str());
}

std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = text.find('\n', at)) != text.npos; at = end + 1)
        out.push_back(text.substr(at, end - at + 1));
    std::sort(out.begin(), out.end());
    return out;
}

// A folder of its own on /dev/shm, a tmpfs, which has no trash.
struct NoTrashFolder {
    std::string path;
    NoTrashFolder()
    {
        g_autofree char *made = g_strdup("/dev/shm/korvane-no-trash-XXXXXX");
        g_assert(g_mkdtemp(made) != nullptr);
        path = made;
    }
    ~NoTrashFolder() { remove_tree(path); }
    std::string operator/(const std::string &relative) const { return path + "/" + relative; }
};

// Where there is no trash a move deletes its source entry by entry, and only
// those whose copy was complete: what was put into the source meanwhile, or
// changed there after its copy, stays where it is with the folders around
// it, and is named.
TEST_F(Remote, AMoveWithoutTrashDeletesOnlyWhatItCopied)
{
    enum Side { SERVER, TMPFS, LOCAL, SERVER_BY_NAME };
    struct Case {
        const char *label;
        Side from, into;
        CopyMoment moment;
        const char *where;
        bool change; // a copied file is written to as well
    };
    const std::vector<Case> cases = {
        {"off the server, mid-file", SERVER, LOCAL, CopyMoment::file_bytes, "box/sub/big.bin",
         false},
        {"off the server, once all was copied", SERVER, LOCAL, CopyMoment::entry_done, "box", true},
        {"to the server from a tmpfs", TMPFS, SERVER, CopyMoment::entry_done, "box", true},
        // Two mounts, one server: GIO cannot move from one to the other.
        {"between two mounts of the server", SERVER, SERVER_BY_NAME, CopyMoment::entry_done, "box",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir served("served"), local("local"), again("served-again");
        NoTrashFolder shm;
        std::string from = c.from == TMPFS ? shm.path : served.path;
        std::string into = c.into == LOCAL    ? local.path
                           : c.into == SERVER ? served.path
                                              : again.path;
        std::string box = from + "/box";
        for (const char *folder : {"", "/sub", "/empty"})
            ASSERT_EQ(mkdir((box + folder).c_str(), 0755), 0);
        for (const char *file : {"a.txt", "sub/b.txt"})
            ASSERT_TRUE(g_file_set_contents((box + "/" + file).c_str(), file, -1, nullptr));
        ASSERT_TRUE(g_file_set_contents((box + "/sub/big.bin").c_str(),
                                        std::string(4 << 20, 'g').c_str(), 4 << 20, nullptr));
        ASSERT_EQ(symlink("a.txt", (box + "/link").c_str()), 0);
        auto copied = tree_of(box);
        BackHome back;
        g_autoptr(GFile) folder = remote(served.path);
        ASSERT_TRUE(open_and_wait(folder, c.from == SERVER ? 1 : 0));
        g_autoptr(GFile) destination = c.into == LOCAL    ? g_file_new_for_path(into.c_str())
                                       : c.into == SERVER ? g_object_ref(folder)
                                                          : by_other_name(into);
        ASSERT_TRUE(open_and_wait(destination, 0));
        CopyGate gate(c.moment, c.where, [&] {
            for (const char *file : {"new.txt", "sub/new.txt"})
                g_file_set_contents((box + "/" + file).c_str(), "new", -1, nullptr);
            if (c.change)
                g_file_set_contents((box + "/a.txt").c_str(), "written after its copy", -1,
                                    nullptr);
        });
        g_autoptr(GPtrArray) files = g_ptr_array_new_with_free_func(g_object_unref);
        g_ptr_array_add(files, c.from == TMPFS ? g_file_new_for_path(box.c_str()) : remote(box));
        start_transfer(files, TRANSFER_MOVE);
        ASSERT_TRUE(gate.wait_reached(60000));
        gate.release();
        ASSERT_TRUE(pump_until([] { return transfer_dialog() == nullptr; }, 120000));

        EXPECT_EQ(tree_of(into + "/box"), copied) << "the copy is not whole";
        std::string log = the_log();
        std::string expected =
            log_line("box/new.txt", "Added during the move, so left in place") +
            log_line("box/sub/new.txt", "Added during the move, so left in place");
        std::map<std::string, std::string> left = {
            {"", "/"}, {"new.txt", "new"}, {"sub", "/"}, {"sub/new.txt", "new"}};
        if (c.change) {
            expected =
                log_line("box/a.txt", "Changed during the move, so left in place") + expected;
            left["a.txt"] = "written after its copy";
        }
        EXPECT_EQ(sorted_lines(log), sorted_lines(expected)) << log;
        EXPECT_EQ(status(), "Some items could not be processed.");
        EXPECT_EQ(tree_of(box), left) << "the source holds more or less than what stayed";
        close_error_dialogs();
    }
}

// A move off the server killed at any moment: every file is whole in one
// place at least, and none is cut off under its own name.
TEST_F(Remote, AKilledMoveOffTheServerLeavesEveryFileWholeSomewhere)
{
    for (const KilledMoveMoment &c : killed_move_moments()) {
        SCOPED_TRACE(c.label);
        TempDir served("served"), local("local");
        served.folder("tree/sub");
        for (const char *file : {"tree/a.txt", "tree/z.txt", "tree/sub/b.txt"})
            served.file(file, file);
        served.file("tree/sub/big.bin", std::string(4 << 20, 'k'));
        auto before = tree_of(served / "tree");
        g_autoptr(GFile) folder = remote(served.path);
        ASSERT_TRUE(open_and_wait(folder, 1)) << "the server is mounted for the mover too";

        g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
        std::string moment = std::to_string(static_cast<int>(c.moment));
        std::string source = remote_uri(served / "tree");
        g_autoptr(GError) error = nullptr;
        g_autoptr(GSubprocess) mover =
            g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, self, "--move-until-killed",
                             moment.c_str(), c.where, source.c_str(), local.path.c_str(), nullptr);
        ASSERT_NE(mover, nullptr) << error->message;
        char line[16] = {};
        gsize got = 0;
        g_input_stream_read_all(g_subprocess_get_stdout_pipe(mover), line, 5, &got, nullptr,
                                nullptr);
        ASSERT_STREQ(line, "held\n") << "the move ended before the moment";
        g_subprocess_force_exit(mover);
        ASSERT_TRUE(g_subprocess_wait(mover, nullptr, nullptr));

        auto there = tree_of(local / "tree");
        auto here = tree_of(served / "tree");
        for (const auto &[relative, content] : before) {
            if (content == "/")
                continue;
            SCOPED_TRACE(relative);
            if (there.count(relative) != 0) {
                EXPECT_EQ(there[relative], content) << "a file cut off";
            } else {
                EXPECT_EQ(here[relative], content) << "whole nowhere";
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && strcmp(argv[1], "--move-until-killed") == 0)
        return move_until_killed(argv[2], argv[3], argv[4], argv[5]);
    return run_tests(argc, argv);
}
