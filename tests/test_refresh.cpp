// Keeping the folder shown fresh while other programs change it: the view
// never falls back behind its last complete listing, converges on the
// folder's contents, keeps its selection, and leaves a folder that is gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "browse/folder_changes.h"
#include "browse/listing.h"
#include "browse/views.h"
#include "fixture.h"
#include "fixture_views.h"

// A location at the top of its own scheme, with nothing above it, that can
// vanish on the test's word; and a monitor that reports what the test says.
struct LoneFile {
    GObject parent;
};
struct LoneFileClass {
    GObjectClass parent_class;
};
struct LoneMonitor {
    GFileMonitor parent;
};
struct LoneMonitorClass {
    GFileMonitorClass parent_class;
};

namespace {

GType lone_file_get_type();
GType lone_monitor_get_type();
void lone_file_iface_init(GFileIface *iface);
G_DEFINE_TYPE_WITH_CODE(LoneFile, lone_file, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_FILE, lone_file_iface_init))
G_DEFINE_TYPE(LoneMonitor, lone_monitor, G_TYPE_FILE_MONITOR)

constexpr const char *lone_scheme = "korvane-lone";
// What the lone location lists while it exists; null once it has vanished.
const char *lone_contents = nullptr;
GFileMonitor *lone_watch = nullptr; // the last monitor handed out, not owned

void lone_file_init(LoneFile *) {}
void lone_file_class_init(LoneFileClass *) {}
void lone_monitor_init(LoneMonitor *) {}
void lone_monitor_class_init(LoneMonitorClass *klass)
{
    G_FILE_MONITOR_CLASS(klass)->cancel = [](GFileMonitor *) -> gboolean { return TRUE; };
}

void lone_file_iface_init(GFileIface *iface)
{
    iface->dup = [](GFile *) { return G_FILE(g_object_new(lone_file_get_type(), nullptr)); };
    iface->hash = [](GFile *) -> guint { return 1; };
    iface->equal = [](GFile *, GFile *other) -> gboolean {
        return G_TYPE_CHECK_INSTANCE_TYPE(other, lone_file_get_type());
    };
    iface->is_native = [](GFile *) -> gboolean { return FALSE; };
    iface->has_uri_scheme = [](GFile *, const char *scheme) -> gboolean {
        return g_ascii_strcasecmp(scheme, lone_scheme) == 0;
    };
    iface->get_uri_scheme = [](GFile *) { return g_strdup(lone_scheme); };
    iface->get_basename = [](GFile *) { return g_strdup("Lone"); };
    iface->get_path = [](GFile *) -> char * { return nullptr; };
    iface->get_uri = [](GFile *) { return g_strdup_printf("%s:///", lone_scheme); };
    iface->get_parse_name = [](GFile *) { return g_strdup_printf("%s:///", lone_scheme); };
    iface->get_parent = [](GFile *) -> GFile * { return nullptr; };
    iface->enumerate_children = [](GFile *, const char *attributes, GFileQueryInfoFlags flags,
                                   GCancellable *cancellable, GError **error) -> GFileEnumerator * {
        if (lone_contents == nullptr) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No such location");
            return nullptr;
        }
        g_autoptr(GFile) contents = g_file_new_for_path(lone_contents);
        return g_file_enumerate_children(contents, attributes, flags, cancellable, error);
    };
    iface->monitor_dir = [](GFile *, GFileMonitorFlags, GCancellable *, GError **) {
        lone_watch = G_FILE_MONITOR(g_object_new(lone_monitor_get_type(), nullptr));
        g_object_add_weak_pointer(G_OBJECT(lone_watch), reinterpret_cast<gpointer *>(&lone_watch));
        return lone_watch;
    };
}

std::set<std::string> folder_names(const std::string &path)
{
    std::set<std::string> names;
    if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(dir))
            names.insert(name);
        g_dir_close(dir);
    }
    return names;
}

std::set<std::string> model_names()
{
    auto names = listed_names();
    return {names.begin(), names.end()};
}

// By name: what is selected matters here, not where the store puts it.
std::vector<std::string> selected_names()
{
    auto names = selected_in_view_order();
    std::sort(names.begin(), names.end());
    return names;
}

void show_view(const char *mode)
{
    // What the window menu's radio items do when one becomes active.
    GtkWidget *item = g_object_ref_sink(gtk_check_menu_item_new());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
    change_view(GTK_CHECK_MENU_ITEM(item), const_cast<char *>(mode));
    g_object_unref(item);
}

class Refresh : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
    }
    void TearDown() override
    {
        EXPECT_TRUE(error_texts().empty());
        close_error_dialogs();
        show_view("grid");
        // Away from the temporary folders, before they go.
        load_and_wait(g_get_home_dir(), static_cast<int>(folder_names(g_get_home_dir()).size()));
    }
};

// Another program adds files about a thousand times a second.
struct Writer {
    std::string folder;
    std::atomic<int> written{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    Writer(std::string path, int limit) : folder(std::move(path))
    {
        thread = std::thread([this, limit] {
            for (int i = 0; i < limit && !stop; i++) {
                char name[32];
                g_snprintf(name, sizeof name, "/w-%06d", i);
                int fd = open((folder + name).c_str(), O_CREAT | O_WRONLY, 0644);
                if (fd >= 0)
                    close(fd);
                written++;
                g_usleep(1000);
            }
        });
    }
    ~Writer()
    {
        stop = true;
        thread.join();
    }
};

TEST_F(Refresh, FolderBeingWrittenNeverShowsLessAndConverges)
{
    TempDir tree("busy");
    constexpr int existing = 5000;
    for (int i = 0; i < existing; i++)
        tree.file("e-" + std::to_string(i));
    ASSERT_TRUE(load_and_wait(tree.path, existing)) << row_count();

    int fewest = row_count();
    bool reached = false;
    {
        // Written until a refresh has reached the view, and as many again after it.
        Writer writer(tree.path, 100000);
        int written_when_reached = 0;
        pump_until([&] {
            fewest = std::min(fewest, row_count());
            if (!reached && row_count() > existing) {
                reached = true;
                written_when_reached = writer.written;
            }
            return reached && writer.written >= 2 * written_when_reached;
        }, 60000);
    }
    // Only files were added, so a view showing fewer fell back behind its last listing.
    EXPECT_EQ(fewest, existing);
    EXPECT_TRUE(reached) << "no refresh reached the view while the folder was written";

    auto expected = folder_names(tree.path);
    ASSERT_TRUE(pump_until([&] {
        fewest = std::min(fewest, row_count());
        return listing_settled() && model_names() == expected;
    }, 20000)) << row_count() << " rows for " << expected.size() << " files";
    EXPECT_EQ(fewest, existing);
    EXPECT_EQ(row_count(), static_cast<int>(expected.size()));
}

// A change every 100 ms: the delay counts from the first change of the burst,
// so the first refresh comes while the changes still go on.
TEST_F(Refresh, SteadyChangesRefreshSoonAfterTheFirst)
{
    TempDir tree;
    ASSERT_TRUE(load_and_wait(tree.path, 0));

    HeldClock clock;
    MonitorEvents events;
    ListingWatch watch;
    int written_when_shown = -1;
    for (int i = 0; i < 10; i++) {
        if (i > 0) {
            bool armed = b.refresh_source != 0;
            clock.advance(100);
            // A refresh that started lists the folder as it is before the next change.
            if (armed && b.refresh_source == 0) {
                ASSERT_TRUE(watch.wait());
            }
            if (written_when_shown < 0 && row_count() > 0)
                written_when_shown = i;
        }
        std::string name = "f-" + std::to_string(i);
        tree.file(name);
        ASSERT_TRUE(events.wait(G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT, name));
    }
    // Changes at 0, 100 and 200 ms, the refresh at 240; a delay restarted by every
    // change would wait for the last one.
    EXPECT_EQ(written_when_shown, 3);

    clock.advance(240);
    ASSERT_TRUE(pump_until([] { return listing_settled(); }));
    EXPECT_EQ(row_count(), 10);
    int listings = watch.listed();
    clock.advance(2000);
    EXPECT_EQ(watch.listed(), listings) << "refreshed with nothing changed";
    EXPECT_EQ(row_count(), 10);
}

// Rows that another program removes, renames or rewrites follow the folder,
// and rows that stay keep their selection.
struct Change {
    const char *view;
    int added; // past a thousand, the grid takes the change with its items rebuilt
};

class RefreshChanges : public Refresh, public testing::WithParamInterface<Change> {};

TEST_P(RefreshChanges, RowsFollowTheFolderAndTheSelectionStays)
{
    const Change &change = GetParam();
    TempDir tree;
    for (const char *name : {"keep-a", "keep-b", "grows", "renamed-from", "removed"})
        tree.file(name, "x");
    show_view(change.view);
    ASSERT_TRUE(load_and_wait(tree.path, 5));
    select_names({"grows", "keep-b"});
    ASSERT_EQ(selected_names(), (std::vector<std::string>{"grows", "keep-b"}));

    tree.file("grows", std::string(5000, 'x'));
    ASSERT_EQ(rename((tree / "renamed-from").c_str(), (tree / "renamed-to").c_str()), 0);
    ASSERT_EQ(unlink((tree / "removed").c_str()), 0);
    for (int i = 0; i < change.added; i++)
        tree.file("new-" + std::to_string(i));

    auto expected = folder_names(tree.path);
    ASSERT_TRUE(pump_until([&] { return listing_settled() && model_names() == expected; }))
        << row_count();
    EXPECT_EQ(row_count(), static_cast<int>(expected.size()));
    EXPECT_EQ(selected_names(), (std::vector<std::string>{"grows", "keep-b"}));

    GtkTreeIter iter;
    guint64 size = 0;
    int grows = row_of("grows");
    if (grows >= 0 && gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(b.store), &iter, nullptr, grows))
        gtk_tree_model_get(GTK_TREE_MODEL(b.store), &iter, COL_SIZE, &size, -1);
    EXPECT_EQ(size, 5000u);
}

INSTANTIATE_TEST_SUITE_P(Views, RefreshChanges,
                         testing::Values(Change{"grid", 3}, Change{"list", 3},
                                         Change{"grid", 1500}, Change{"list", 1500}),
                         [](const testing::TestParamInfo<Change> &instance) {
                             std::string name = instance.param.view[0] == 'g' ? "Grid" : "List";
                             return name + (instance.param.added > 1000 ? "ManyAdded" : "FewAdded");
                         });

// --- what the monitor's events say -------------------------------------------------------

struct Noted {
    const char *name;
    GFileMonitorEvent event;
    const char *file;  // relative to the folder; "." the folder itself, "/..." absolute, null none
    const char *other; // the same
    bool by_name;      // the folder can be read name by name
    std::vector<std::string> names;
    bool relist;
};

void PrintTo(const Noted &noted, std::ostream *out)
{
    *out << noted.name;
}

class NotedChanges : public testing::TestWithParam<Noted> {};

GFile *file_of(GFile *folder, const char *relative)
{
    if (relative == nullptr)
        return nullptr;
    if (strcmp(relative, ".") == 0)
        return G_FILE(g_object_ref(folder));
    if (relative[0] == '/')
        return g_file_new_for_path(relative);
    return g_file_get_child(folder, relative);
}

std::vector<std::string> taken_names(FolderChanges &changes)
{
    std::vector<std::string> names;
    g_auto(GStrv) taken = take_changed_names(changes);
    for (char **name = taken; name != nullptr && *name != nullptr; name++)
        names.emplace_back(*name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(NotedChanges, NameTheEntriesToReadOrAskForAListing)
{
    const Noted &noted = GetParam();
    g_autoptr(GFile) folder = g_file_new_for_path("/srv/shown");
    g_autoptr(GFile) file = file_of(folder, noted.file);
    g_autoptr(GFile) other = file_of(folder, noted.other);
    FolderChanges changes;
    // Something noted before is read again as well, unless all is listed.
    g_autoptr(GFile) earlier = g_file_get_child(folder, "earlier");
    note_folder_change(changes, folder, true, earlier, nullptr, G_FILE_MONITOR_EVENT_CREATED);
    note_folder_change(changes, folder, noted.by_name, file, other, noted.event);
    EXPECT_EQ(changes.relist, noted.relist);
    EXPECT_TRUE(folder_changes_pending(changes));
    std::vector<std::string> expected = noted.names;
    if (!noted.relist)
        expected.push_back("earlier");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(taken_names(changes), noted.relist ? std::vector<std::string>{} : expected);
    forget_folder_changes(changes);
    EXPECT_FALSE(folder_changes_pending(changes));
}

// An event newer than this GLib, within the values its type can hold.
constexpr auto unknown_event = static_cast<GFileMonitorEvent>(15);

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
INSTANTIATE_TEST_SUITE_P(
    Events, NotedChanges,
    testing::Values(
        Noted{"Created", G_FILE_MONITOR_EVENT_CREATED, "new", nullptr, true, {"new"}, false},
        Noted{"Deleted", G_FILE_MONITOR_EVENT_DELETED, "gone", nullptr, true, {"gone"}, false},
        Noted{"Changed", G_FILE_MONITOR_EVENT_CHANGED, "grows", nullptr, true, {"grows"}, false},
        Noted{"ChangesDone", G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT, "grows", nullptr, true,
              {"grows"}, false},
        Noted{"AttributeChanged", G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED, "touched", nullptr,
              true, {"touched"}, false},
        Noted{"RenamedWithin", G_FILE_MONITOR_EVENT_RENAMED, "from", "to", true, {"from", "to"},
              false},
        Noted{"MovedIn", G_FILE_MONITOR_EVENT_MOVED_IN, "arrived", "/elsewhere/arrived", true,
              {"arrived"}, false},
        Noted{"MovedOut", G_FILE_MONITOR_EVENT_MOVED_OUT, "left", "/elsewhere/left", true,
              {"left"}, false},
        Noted{"MovedWithin", G_FILE_MONITOR_EVENT_MOVED, "from", "to", true, {"from", "to"}, false},
        Noted{"MovedAway", G_FILE_MONITOR_EVENT_MOVED, "from", "/elsewhere/to", true, {"from"},
              false},
        Noted{"TheFolderItself", G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED, ".", nullptr, true, {},
              true},
        Noted{"TheFolderDeleted", G_FILE_MONITOR_EVENT_DELETED, ".", nullptr, true, {}, true},
        Noted{"AFileElsewhere", G_FILE_MONITOR_EVENT_CREATED, "/elsewhere/new", nullptr, true, {},
              true},
        Noted{"ADeeperFile", G_FILE_MONITOR_EVENT_CREATED, "sub/new", nullptr, true, {}, true},
        Noted{"NoFile", G_FILE_MONITOR_EVENT_CREATED, nullptr, nullptr, true, {}, true},
        Noted{"TheHiddenList", G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT, ".hidden", nullptr, true,
              {}, true},
        Noted{"PreUnmount", G_FILE_MONITOR_EVENT_PRE_UNMOUNT, ".", nullptr, true, {}, true},
        Noted{"Unmounted", G_FILE_MONITOR_EVENT_UNMOUNTED, ".", nullptr, true, {}, true},
        Noted{"UnknownEvent", unknown_event, "new", nullptr, true, {}, true},
        Noted{"NotByName", G_FILE_MONITOR_EVENT_CREATED, "new", nullptr, false, {}, true}),
    [](const testing::TestParamInfo<Noted> &instance) { return std::string(instance.param.name); });
G_GNUC_END_IGNORE_DEPRECATIONS

TEST(NotedChangesOverflow, PastTheLimitTheFolderIsListedInstead)
{
    g_autoptr(GFile) folder = g_file_new_for_path("/srv/shown");
    FolderChanges changes;
    for (guint i = 0; i < folder_changes_limit; i++) {
        g_autoptr(GFile) file = g_file_get_child(folder, ("f-" + std::to_string(i)).c_str());
        // The same name twice is one name to read.
        note_folder_change(changes, folder, true, file, nullptr, G_FILE_MONITOR_EVENT_CREATED);
        note_folder_change(changes, folder, true, file, nullptr, G_FILE_MONITOR_EVENT_CHANGED);
    }
    EXPECT_FALSE(changes.relist);
    g_autoptr(GFile) one_more = g_file_get_child(folder, "one-more");
    note_folder_change(changes, folder, true, one_more, nullptr, G_FILE_MONITOR_EVENT_CREATED);
    EXPECT_TRUE(changes.relist);
    EXPECT_EQ(take_changed_names(changes), nullptr);
    forget_folder_changes(changes);
}

// --- the model follows the events ----------------------------------------------------------

// One row as both views draw it.
using ShownRow = std::tuple<std::string, std::string, bool, guint64, guint64, std::string>;

std::vector<ShownRow> shown_rows()
{
    std::vector<ShownRow> rows;
    auto *model = GTK_TREE_MODEL(b.store);
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        g_autofree char *display_name = nullptr, *name = nullptr;
        gboolean is_dir = FALSE;
        guint64 size = 0, modified = 0;
        g_autoptr(GIcon) icon = nullptr;
        gtk_tree_model_get(model, &iter, COL_DISPLAY_NAME, &display_name, COL_NAME, &name,
                           COL_IS_DIR, &is_dir, COL_SIZE, &size, COL_MODIFIED, &modified, COL_ICON,
                           &icon, -1);
        g_autofree char *icon_text = icon != nullptr ? g_icon_to_string(icon) : nullptr;
        rows.emplace_back(name ? name : "", display_name ? display_name : "", is_dir != FALSE,
                          size, modified, icon_text ? icon_text : "");
    }
    return rows;
}

void set_mtime(const std::string &path, time_t seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Edit {
    const char *name;
    // Changes the folder `tree`; `outside` is a folder beside it on the same file system.
    void (*apply)(const TempDir &tree, const TempDir &outside);
    const char *changed; // a name whose event the refresh waits for
};

const Edit edits[] = {
    {"Create", [](const TempDir &tree, const TempDir &) { tree.file("new.txt", "new"); },
     "new.txt"},
    {"CreateFolder", [](const TempDir &tree, const TempDir &) { tree.folder("new-folder"); },
     "new-folder"},
    {"Delete", [](const TempDir &tree, const TempDir &) { unlink((tree / "b.txt").c_str()); },
     "b.txt"},
    {"RenameWithin",
     [](const TempDir &tree, const TempDir &) {
         rename((tree / "b.txt").c_str(), (tree / "renamed.png").c_str());
     },
     "renamed.png"},
    {"RenameOverAnother",
     [](const TempDir &tree, const TempDir &) {
         rename((tree / "b.txt").c_str(), (tree / "a.txt").c_str());
     },
     "a.txt"},
    {"RenameToHidden",
     [](const TempDir &tree, const TempDir &) {
         rename((tree / "b.txt").c_str(), (tree / ".b.txt").c_str());
     },
     ".b.txt"},
    {"MoveIn",
     [](const TempDir &tree, const TempDir &outside) {
         rename((outside / "visitor.c").c_str(), (tree / "visitor.c").c_str());
     },
     "visitor.c"},
    {"MoveOut",
     [](const TempDir &tree, const TempDir &outside) {
         rename((tree / "b.txt").c_str(), (outside / "b.txt").c_str());
     },
     "b.txt"},
    {"ContentChange",
     [](const TempDir &tree, const TempDir &) { tree.file("a.txt", std::string(3000, 'a')); },
     "a.txt"},
    {"AttributeChange",
     [](const TempDir &tree, const TempDir &) { set_mtime(tree / "a.txt", 1600000000); },
     "a.txt"},
};

struct EditInView {
    Edit edit;
    const char *view;
};

void PrintTo(const EditInView &e, std::ostream *out)
{
    *out << e.edit.name << " in the " << e.view;
}

class ChangesByName : public Refresh, public testing::WithParamInterface<EditInView> {};

// Each change is read by its name alone, and leaves the rows a whole listing gives.
TEST_P(ChangesByName, LeaveTheRowsAWholeListingGives)
{
    const EditInView &param = GetParam();
    TempDir tree("by-name"), outside("outside");
    tree.file("a.txt", "a");
    tree.file("b.txt", "bb");
    tree.folder("folder");
    outside.file("visitor.c", "int x;");
    show_view(param.view);
    ASSERT_TRUE(load_and_wait(tree.path, 3));

    HeldClock clock;
    MonitorEvents events;
    ListingWatch watch;
    guint listed_before = whole_listings();
    param.edit.apply(tree, outside);
    ASSERT_TRUE(pump_until([&] {
        return std::any_of(events.seen.begin(), events.seen.end(),
                           [&](const auto &e) { return e.second == param.edit.changed; });
    }));
    // Whatever else the change brings is in by the time the delay is up.
    pump_pending();
    clock.advance(240);
    ASSERT_TRUE(watch.wait());
    ASSERT_TRUE(pump_until(listing_settled));
    EXPECT_EQ(whole_listings(), listed_before) << "listed the whole folder for a named change";
    auto expected = folder_names(tree.path);
    expected.erase(".b.txt");
    EXPECT_EQ(model_names(), expected);

    auto by_name = shown_rows();
    ASSERT_TRUE(load_and_wait(tree.path, static_cast<int>(by_name.size()), FALSE));
    EXPECT_EQ(by_name, shown_rows());
}

std::vector<EditInView> edits_in_views()
{
    std::vector<EditInView> all;
    for (const char *view : {"grid", "list"})
        for (const Edit &edit : edits)
            all.push_back({edit, view});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Edits, ChangesByName, testing::ValuesIn(edits_in_views()),
                         [](const testing::TestParamInfo<EditInView> &instance) {
                             return std::string(instance.param.edit.name) +
                                    (instance.param.view[0] == 'g' ? "Grid" : "List");
                         });

// What the folder's monitor cannot name brings a whole listing, which finds
// even a change that no event told of.
struct Unnamed {
    const char *name;
    GFileMonitorEvent event;
    const char *file; // relative to the folder, "." for the folder itself
    int events;       // how many times the event comes
};

void PrintTo(const Unnamed &unnamed, std::ostream *out)
{
    *out << unnamed.name;
}

class ChangesUnnamed : public Refresh, public testing::WithParamInterface<Unnamed> {};

TEST_P(ChangesUnnamed, ListTheWholeFolder)
{
    const Unnamed &unnamed = GetParam();
    TempDir tree("unnamed");
    tree.file("a");
    tree.file("b");
    ASSERT_TRUE(load_and_wait(tree.path, 2));

    HeldClock clock;
    guint changed_id = g_signal_lookup("changed", G_TYPE_FILE_MONITOR);
    {
        // The listing, whose handler has no data, hears nothing of these.
        guint blocked = g_signal_handlers_block_matched(
            b.monitor, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
            changed_id, 0, nullptr, nullptr, nullptr);
        ASSERT_GT(blocked, 0u);
        MonitorEvents events;
        tree.file("unseen");
        unlink((tree / "b").c_str());
        ASSERT_TRUE(events.wait(G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT, "unseen"));
        ASSERT_TRUE(events.wait(G_FILE_MONITOR_EVENT_DELETED, "b"));
    }
    g_signal_handlers_unblock_matched(
        b.monitor, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
        changed_id, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(model_names(), (std::set<std::string>{"a", "b"}));

    guint listed_before = whole_listings();
    g_autoptr(GFile) folder = g_file_new_for_path(tree.path.c_str());
    for (int i = 0; i < unnamed.events; i++) {
        std::string name = std::string(unnamed.file) + (unnamed.events > 1 ? std::to_string(i) : "");
        g_autoptr(GFile) file = name == "." ? G_FILE(g_object_ref(folder))
                                            : g_file_get_child(folder, name.c_str());
        g_file_monitor_emit_event(b.monitor, file, nullptr, unnamed.event);
    }
    ListingWatch watch;
    clock.advance(240);
    ASSERT_TRUE(watch.wait());
    ASSERT_TRUE(pump_until(listing_settled));
    EXPECT_EQ(whole_listings(), listed_before + 1);
    EXPECT_EQ(model_names(), (std::set<std::string>{"a", "unseen"}));
}

INSTANTIATE_TEST_SUITE_P(
    Events, ChangesUnnamed,
    testing::Values(
        Unnamed{"UnknownEvent", unknown_event, "a", 1},
        Unnamed{"Unmounted", G_FILE_MONITOR_EVENT_UNMOUNTED, ".", 1},
        Unnamed{"TheFolderItself", G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED, ".", 1},
        Unnamed{"TheHiddenList", G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT, ".hidden", 1},
        Unnamed{"Overflow", G_FILE_MONITOR_EVENT_CREATED, "missing-",
                static_cast<int>(folder_changes_limit) + 1}),
    [](const testing::TestParamInfo<Unnamed> &instance) { return std::string(instance.param.name); });

// Ten thousand changes in one burst, some names coming and going again.
TEST_F(Refresh, BurstOfChangesConverges)
{
    TempDir tree("burst");
    for (int i = 0; i < 500; i++)
        tree.file("old-" + std::to_string(i));
    ASSERT_TRUE(load_and_wait(tree.path, 500));
    for (int i = 0; i < 7000; i++)
        tree.file("burst-" + std::to_string(i));
    for (int i = 0; i < 2500; i++)
        unlink((tree / ("burst-" + std::to_string(i * 2))).c_str());
    for (int i = 0; i < 500; i += 2)
        unlink((tree / ("old-" + std::to_string(i))).c_str());
    auto expected = folder_names(tree.path);
    ASSERT_TRUE(pump_until([&] { return listing_settled() && model_names() == expected; }, 60000))
        << row_count() << " rows for " << expected.size() << " entries";
    EXPECT_EQ(row_count(), static_cast<int>(expected.size()));
}

// A refresh in flight never delays or spoils a folder the user asks for.
TEST_F(Refresh, LoadingAnotherFolderStopsARefreshAtOnce)
{
    TempDir big("big"), small("small");
    for (int i = 0; i < 6000; i++)
        big.file("big-" + std::to_string(i));
    small.file("small-a");
    ASSERT_TRUE(load_and_wait(big.path, 6000));

    GCancellable *first_listing = G_CANCELLABLE(g_object_ref(b.load_cancellable));
    big.file("big-new");
    ASSERT_TRUE(pump_until([&] { return b.load_cancellable != first_listing; }));
    g_object_unref(first_listing);
    // The refresh is listing now; the user goes elsewhere.
    Finalized refresh_listing(b.load_cancellable);
    ASSERT_TRUE(load_and_wait(small.path, 1));
    // Its last callback has run, and merged nothing into the small folder's rows.
    ASSERT_TRUE(refresh_listing.wait());
    pump_pending();
    EXPECT_EQ(listed_names(), std::vector<std::string>{"small-a"});
    EXPECT_TRUE(showing(small.path));
}

// The folder shown is deleted by another program: the view moves to the
// nearest folder that still exists and says why, without a dialog.
struct Vanishing {
    const char *name;
    const char *shown;       // relative to the tree
    const char *removed;     // relative to the tree
    const char *replacement; // a file put where `removed` was, or null
    const char *lands;       // relative to the tree
};

void PrintTo(const Vanishing &gone, std::ostream *out)
{
    *out << gone.name;
}

class FolderGone : public Refresh, public testing::WithParamInterface<Vanishing> {};

TEST_P(FolderGone, MovesToTheNearestExistingFolderAndSaysWhy)
{
    const Vanishing &gone = GetParam();
    TempDir tree("gone");
    tree.folder("outer/inner/shown");
    tree.file("outer/inner/shown/a");
    tree.file("outer/inner/sibling");
    tree.file("outer/other");
    ASSERT_TRUE(load_and_wait(tree / gone.shown, 1));
    guint history = b.history->len;

    // Both changes are made before the refresh looks.
    HeldClock clock;
    remove_tree(tree / gone.removed);
    if (gone.replacement != nullptr)
        tree.file(gone.replacement, "a file now");
    ASSERT_TRUE(pump_until([] { return b.refresh_source != 0; }));
    ListingWatch watch;
    clock.advance(240);
    // The listing of the folder it lands in; the ones on the way hand over.
    ASSERT_TRUE(watch.wait());

    std::string lands = tree / gone.lands;
    EXPECT_EQ(watch.rows, std::vector<int>{static_cast<int>(folder_names(lands).size())});
    EXPECT_TRUE(error_texts().empty());
    EXPECT_TRUE(showing(lands));
    EXPECT_EQ(model_names(), folder_names(lands));
    EXPECT_EQ(gtk_entry_get_text(b.location_entry), lands);
    EXPECT_EQ(b.history->len, history + 1);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(b.status_label)));
    EXPECT_EQ(gtk_label_get_text(b.status_label),
              std::string(
                  "The folder \u201c\u2068shown\u2069\u201d no longer exists. Showing the nearest "
                  "folder that does."));

    // The note goes with the next folder the user opens.
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(b.status_label)));
    EXPECT_STREQ(gtk_label_get_text(b.status_label), "");
}

INSTANTIATE_TEST_SUITE_P(Places, FolderGone,
                         testing::Values(Vanishing{"Itself", "outer/inner/shown",
                                                   "outer/inner/shown", nullptr, "outer/inner"},
                                         Vanishing{"WithItsParent", "outer/inner/shown",
                                                   "outer/inner", nullptr, "outer"},
                                         Vanishing{"ReplacedByAFile", "outer/inner/shown",
                                                   "outer/inner/shown", "outer/inner/shown",
                                                   "outer/inner"},
                                         Vanishing{"ItsParentReplacedByAFile", "outer/inner/shown",
                                                   "outer/inner", "outer/inner", "outer"}),
                         [](const testing::TestParamInfo<Vanishing> &instance) {
                             return std::string(instance.param.name);
                         });

// A vanished location with nothing above it: its rows go, and the status line says why.
TEST_F(Refresh, VanishedTopFolderEmptiesTheViewAndSaysWhy)
{
    g_vfs_register_uri_scheme(
        g_vfs_get_default(), lone_scheme,
        [](GVfs *, const char *, gpointer) { return G_FILE(g_object_new(lone_file_get_type(), nullptr)); },
        nullptr, nullptr, nullptr, nullptr, nullptr);
    TempDir contents;
    contents.file("listed");
    lone_contents = contents.path.c_str();
    g_autoptr(GFile) lone = g_file_new_for_uri("korvane-lone:///");
    ASSERT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(lone, lone_file_get_type()));
    ListingWatch watch;
    load(lone, TRUE);
    ASSERT_TRUE(watch.wait());
    ASSERT_EQ(watch.rows, std::vector<int>{1});
    ASSERT_NE(lone_watch, nullptr);

    HeldClock clock;
    lone_contents = nullptr;
    g_file_monitor_emit_event(lone_watch, lone, nullptr, G_FILE_MONITOR_EVENT_DELETED);
    ASSERT_TRUE(pump_until([] { return b.refresh_source != 0; }));
    clock.advance(240);
    // The rows are gone as its end is told.
    ASSERT_TRUE(watch.wait());
    EXPECT_EQ(watch.rows, (std::vector<int>{1, 0}));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(b.status_label)));
    EXPECT_TRUE(error_texts().empty());
    EXPECT_EQ(row_count(), 0);
    EXPECT_TRUE(g_file_equal(b.current, lone));
    EXPECT_STREQ(gtk_label_get_text(b.status_label),
                 "The folder \u201c\u2068Lone\u2069\u201d no longer exists.");
}

// A transfer's outcome in the status line is not the listing's to clear.
TEST_F(Refresh, LoadingLeavesAnotherRoomsStatusAlone)
{
    TempDir tree;
    ASSERT_TRUE(load_and_wait(tree.path, 0));
    gtk_label_set_text(b.status_label, "Some items could not be processed.");
    gtk_widget_show(GTK_WIDGET(b.status_label));
    ASSERT_TRUE(load_and_wait(tree.path, 0, FALSE));
    EXPECT_STREQ(gtk_label_get_text(b.status_label), "Some items could not be processed.");
    gtk_label_set_text(b.status_label, "");
    gtk_widget_hide(GTK_WIDGET(b.status_label));
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
