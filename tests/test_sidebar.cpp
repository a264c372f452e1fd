// The places sidebar: its rows, opening places, mounting volumes, ejecting
// and unmounting media, the pinned rows' menu, and a real loop mount.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browse/listing.h"
#include "fixture_input.h"
#include "places/pin_dnd.h"
#include "places/sidebar.h"
#include "places_fixture.h"

// Volumes and media of the test's own: this machine has no udisks, so
// ejectable drives exist only as these GIO interface implementations.
struct TestMount {
    // A GObject instance struct must start with its parent, so a pointer to it also serves as a
    // GObject pointer. g_object_new zero-fills the rest: pointers start null, counters at 0 and
    // both can_ flags FALSE.
    GObject parent;
    char *name;
    GIcon *icon;
    GFile *root;
    GVolume *volume; // not owned: the volume owns its mount
    gboolean can_eject;
    gboolean can_unmount;
    // Null means an eject or unmount succeeds. Otherwise the mount owns this error, and each
    // attempt reports a copy of it, so one error serves repeated attempts.
    GError *fail_with;
    // ejects and unmounts go up when an operation starts, finishes when either finish call is
    // made. A test that waits for finishes to reach 1 knows the caller's callback has already
    // collected the result.
    int ejects;
    int unmounts;
    int finishes;
    GMountOperation *operation;
};
struct TestMountClass {
    GObjectClass parent_class;
};

struct TestVolume {
    GObject parent;
    char *name;
    GIcon *icon;
    // Null while unmounted. Once set, the volume owns this reference, while the mount's pointer
    // back is only borrowed.
    GMount *mount;
    GFile *mount_root; // where a successful mount appears
    GError *fail_with;
    // Counts started mounts, while finishes counts collected results. A click on a volume that is
    // already mounted should leave both alone.
    int mounts;
    int finishes;
    GMountOperation *operation;
};
struct TestVolumeClass {
    GObjectClass parent_class;
};

struct TestMonitor {
    GVolumeMonitor parent;
    // Each list owns one reference per element, released in test_monitor_finalize. An object that
    // also belongs to something else needs a reference of its own here.
    GList *volumes;
    GList *mounts;
};
struct TestMonitorClass {
    GVolumeMonitorClass parent_class;
};

// A place whose URI has no base name, as some virtual file systems give.
struct NamelessFile {
    GObject parent;
};
struct NamelessFileClass {
    GObjectClass parent_class;
};

namespace {

GType test_mount_get_type();
GType test_volume_get_type();
GType test_monitor_get_type();
GType nameless_file_get_type();

// Declared ahead because the type macros below name these functions before their definitions
// appear.
void test_mount_iface_init(GMountIface *iface);
void test_volume_iface_init(GVolumeIface *iface);
void nameless_file_iface_init(GFileIface *iface);

// Besides test_mount_get_type, the macro defines test_mount_parent_class, which the finalizer
// needs for chaining up. The other types get theirs the same way.
G_DEFINE_TYPE_WITH_CODE(TestMount, test_mount, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_MOUNT, test_mount_iface_init))
G_DEFINE_TYPE_WITH_CODE(TestVolume, test_volume, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_VOLUME, test_volume_iface_init))
G_DEFINE_TYPE(TestMonitor, test_monitor, G_TYPE_VOLUME_MONITOR)
G_DEFINE_TYPE_WITH_CODE(NamelessFile, nameless_file, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_FILE, nameless_file_iface_init))

TestMount *TEST_MOUNT(gpointer p)
{
    // Taking a gpointer lets the interface functions pass a GMount, GObject or task source without
    // a cast of their own; the type is checked here at run time, unless GLib's cast checks are
    // turned off.
    return G_TYPE_CHECK_INSTANCE_CAST(p, test_mount_get_type(), TestMount);
}
TestVolume *TEST_VOLUME(gpointer p)
{
    return G_TYPE_CHECK_INSTANCE_CAST(p, test_volume_get_type(), TestVolume);
}
TestMonitor *TEST_MONITOR(gpointer p)
{
    return G_TYPE_CHECK_INSTANCE_CAST(p, test_monitor_get_type(), TestMonitor);
}

// Hands the outcome back from the main loop, as a real mount would.
void finish_later(GTask *task, const GError *error)
{
    // An idle callback receives a single pointer, so the task and its error travel together in
    // this struct.
    struct Outcome {
        GTask *task;
        GError *error;
    };
    // The copy is needed because g_task_return_error takes ownership of what it is given, while
    // the original stays with the mount or volume and is freed in its finalizer. The caller's task
    // reference passes to the outcome.
    auto *outcome = new Outcome{task, error != nullptr ? g_error_copy(error) : nullptr};
    // Nothing completes until the main loop runs, so a test has to pump it after a click. The
    // source fires once and is then removed, which is why the callback can delete its own data.
    g_idle_add_once(
        [](gpointer data) {
            auto *o = static_cast<Outcome *>(data);
            if (o->error != nullptr)
                g_task_return_error(o->task, o->error);
            else
                g_task_return_boolean(o->task, TRUE);
            // Drops the reference that g_task_new created. It comes after the return call, which
            // still needs the task.
            g_object_unref(o->task);
            delete o;
        },
        outcome);
}

// Empty because the zero-filled instance is already a valid starting state; new_mount fills in the
// rest.
void test_mount_init(TestMount *) {}

void test_mount_finalize(GObject *object)
{
    // Releases what the mount owns and leaves the borrowed volume pointer alone. g_clear_object
    // and g_clear_error accept null, which matters because the icon, error and operation are often
    // unset. Chaining up comes last, after the fields have been dealt with.
    auto *mount = TEST_MOUNT(object);
    g_free(mount->name);
    g_clear_object(&mount->icon);
    g_clear_object(&mount->root);
    g_clear_error(&mount->fail_with);
    g_clear_object(&mount->operation);
    G_OBJECT_CLASS(test_mount_parent_class)->finalize(object);
}

void test_mount_class_init(TestMountClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = test_mount_finalize;
}

// Tags tell the two operations apart, so finishing one with the other's call fails.
int eject_tag, unmount_tag;

// Common start of eject and unmount: the two interface functions differ only in the counter and
// the tag they pass. The mount itself does not change on success, so it stays in the monitor's
// list and no signal is sent.
void test_mount_detach(GMount *self, GMountOperation *operation, GAsyncReadyCallback callback,
                       gpointer data, int *counter, int *tag)
{
    auto *mount = TEST_MOUNT(self);
    (*counter)++;
    // Takes a reference to the new operation and drops any earlier one; a null operation simply
    // clears the field.
    g_set_object(&mount->operation, operation);
    // The task keeps a reference to its source object, so the mount outlives the pending idle
    // callback even if the monitor is released first.
    GTask *task = g_task_new(self, nullptr, callback, data);
    g_task_set_source_tag(task, tag);
    finish_later(task, mount->fail_with);
}

// Counts the call before checking the tag, so a test waiting on finishes also wakes up when the
// wrong finish function was used and then sees the resulting error.
gboolean test_mount_finish(GMount *self, GAsyncResult *result, GError **error, int *tag)
{
    TEST_MOUNT(self)->finishes++;
    if (g_task_get_source_tag(G_TASK(result)) != tag) {
        // Takes the task's real result and discards it, so that the mismatch error is the only one
        // written to the caller's error pointer.
        g_task_propagate_boolean(G_TASK(result), nullptr);
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "finished with the wrong call");
        return FALSE;
    }
    return g_task_propagate_boolean(G_TASK(result), error);
}

void test_mount_iface_init(GMountIface *iface)
{
    // Lambdas without captures convert to the plain function pointers the interface table holds.
    // The getters return a new reference or a new string, because GIO callers release what they
    // get.
    iface->get_root = [](GMount *self) { return G_FILE(g_object_ref(TEST_MOUNT(self)->root)); };
    iface->get_name = [](GMount *self) { return g_strdup(TEST_MOUNT(self)->name); };
    iface->get_icon = [](GMount *self) {
        GIcon *icon = TEST_MOUNT(self)->icon;
        return icon != nullptr ? G_ICON(g_object_ref(icon)) : nullptr;
    };
    // The explicit return type is required: a bare nullptr would make the lambda return nullptr_t,
    // and it would no longer convert to the function pointer type of this slot.
    iface->get_uuid = [](GMount *) -> char * { return nullptr; };
    iface->get_volume = [](GMount *self) {
        GVolume *volume = TEST_MOUNT(self)->volume;
        return volume != nullptr ? G_VOLUME(g_object_ref(volume)) : nullptr;
    };
    iface->get_drive = [](GMount *) -> GDrive * { return nullptr; };
    iface->can_unmount = [](GMount *self) { return TEST_MOUNT(self)->can_unmount; };
    iface->can_eject = [](GMount *self) { return TEST_MOUNT(self)->can_eject; };
    iface->unmount_with_operation = [](GMount *self, GMountUnmountFlags, GMountOperation *operation,
                                       GCancellable *, GAsyncReadyCallback callback,
                                       gpointer data) {
        test_mount_detach(self, operation, callback, data, &TEST_MOUNT(self)->unmounts,
                          &unmount_tag);
    };
    iface->unmount_with_operation_finish = [](GMount *self, GAsyncResult *result,
                                              GError **error) {
        return test_mount_finish(self, result, error, &unmount_tag);
    };
    iface->eject_with_operation = [](GMount *self, GMountUnmountFlags, GMountOperation *operation,
                                     GCancellable *, GAsyncReadyCallback callback, gpointer data) {
        test_mount_detach(self, operation, callback, data, &TEST_MOUNT(self)->ejects, &eject_tag);
    };
    iface->eject_with_operation_finish = [](GMount *self, GAsyncResult *result, GError **error) {
        return test_mount_finish(self, result, error, &eject_tag);
    };
}

// The caller receives the only reference and normally gives it to a monitor or to attach_mount.
// The mount takes its own reference to root, so the caller still releases its own. A null icon
// name stands for a medium without an icon.
TestMount *new_mount(const char *name, const char *icon, GFile *root, gboolean can_eject,
                     gboolean can_unmount)
{
    auto *mount = TEST_MOUNT(g_object_new(test_mount_get_type(), nullptr));
    mount->name = g_strdup(name);
    mount->icon = icon != nullptr ? g_themed_icon_new(icon) : nullptr;
    mount->root = G_FILE(g_object_ref(root));
    mount->can_eject = can_eject;
    mount->can_unmount = can_unmount;
    return mount;
}

void test_volume_init(TestVolume *) {}

void test_volume_dispose(GObject *object)
{
    // A mount can outlive its volume. In Rows.VolumesThenMountsOfTheirOwn the monitor also lists
    // Disc's mount, so the back pointer is cleared before the volume lets go, or get_volume would
    // hand out a dead object. The pointer must be cleared first, since dropping the reference may
    // free the mount. Dispose can run more than once; the null check makes later runs harmless.
    auto *volume = TEST_VOLUME(object);
    if (volume->mount != nullptr)
        TEST_MOUNT(volume->mount)->volume = nullptr;
    g_clear_object(&volume->mount);
    G_OBJECT_CLASS(test_volume_parent_class)->dispose(object);
}

void test_volume_finalize(GObject *object)
{
    auto *volume = TEST_VOLUME(object);
    g_free(volume->name);
    g_clear_object(&volume->icon);
    g_clear_object(&volume->mount_root);
    g_clear_error(&volume->fail_with);
    g_clear_object(&volume->operation);
    G_OBJECT_CLASS(test_volume_parent_class)->finalize(object);
}

void test_volume_class_init(TestVolumeClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = test_volume_dispose;
    G_OBJECT_CLASS(klass)->finalize = test_volume_finalize;
}

// Takes over the caller's reference to the mount and sets both directions of the link. The volume
// must not have a mount yet, as the old pointer would be overwritten without being released.
void attach_mount(TestVolume *volume, TestMount *mount)
{
    mount->volume = G_VOLUME(volume);
    volume->mount = G_MOUNT(mount);
}

void test_volume_iface_init(GVolumeIface *iface)
{
    iface->get_name = [](GVolume *self) { return g_strdup(TEST_VOLUME(self)->name); };
    iface->get_icon = [](GVolume *self) {
        GIcon *icon = TEST_VOLUME(self)->icon;
        return icon != nullptr ? G_ICON(g_object_ref(icon)) : nullptr;
    };
    iface->get_uuid = [](GVolume *) -> char * { return nullptr; };
    iface->get_drive = [](GVolume *) -> GDrive * { return nullptr; };
    iface->get_mount = [](GVolume *self) {
        GMount *mount = TEST_VOLUME(self)->mount;
        return mount != nullptr ? G_MOUNT(g_object_ref(mount)) : nullptr;
    };
    iface->can_mount = [](GVolume *) -> gboolean { return TRUE; };
    // Neither the volume nor a drive offers ejecting here, so an Eject button in these tests can
    // come only from the attached mount's can_eject.
    iface->can_eject = [](GVolume *) -> gboolean { return FALSE; };
    iface->should_automount = [](GVolume *) -> gboolean { return FALSE; };
    // On success the mount is attached at once, before the result is delivered, so get_mount
    // already returns it when the caller's callback runs. It can be unmounted but not ejected.
    // With fail_with set, the volume stays unmounted and the task carries the error.
    iface->mount_fn = [](GVolume *self, GMountMountFlags, GMountOperation *operation,
                         GCancellable *, GAsyncReadyCallback callback, gpointer data) {
        auto *volume = TEST_VOLUME(self);
        volume->mounts++;
        g_set_object(&volume->operation, operation);
        if (volume->fail_with == nullptr)
            attach_mount(volume, new_mount(volume->name, "drive-removable-media",
                                           volume->mount_root, FALSE, TRUE));
        finish_later(g_task_new(self, nullptr, callback, data), volume->fail_with);
    };
    // Needs no tag check, unlike the mount's finish functions, because mounting is the only
    // operation a volume starts here.
    iface->mount_finish = [](GVolume *self, GAsyncResult *result, GError **error) {
        TEST_VOLUME(self)->finishes++;
        return g_task_propagate_boolean(G_TASK(result), error);
    };
}

// Returns the only reference, usually passed on to new_monitor. The volume starts unmounted; a
// test calls attach_mount for one that is mounted from the beginning.
TestVolume *new_volume(const char *name, const char *icon, GFile *mount_root)
{
    auto *volume = TEST_VOLUME(g_object_new(test_volume_get_type(), nullptr));
    volume->name = g_strdup(name);
    volume->icon = icon != nullptr ? g_themed_icon_new(icon) : nullptr;
    volume->mount_root = mount_root != nullptr ? G_FILE(g_object_ref(mount_root)) : nullptr;
    return volume;
}

void test_monitor_init(TestMonitor *) {}

GList *copy_objects(GList *list)
{
    // GIO's list getters give the caller both the list and a reference to each element, so a
    // shallow copy would let callers release references the monitor still owns. The plus sign
    // turns the lambda into a function pointer, which reinterpret_cast can then convert.
    return g_list_copy_deep(list, reinterpret_cast<GCopyFunc>(+[](gconstpointer object, gpointer) {
                                return g_object_ref(const_cast<gpointer>(object));
                            }),
                            nullptr);
}

void test_monitor_finalize(GObject *object)
{
    auto *monitor = TEST_MONITOR(object);
    // Volumes go before mounts. A mount listed here and also owned by a volume survives the first
    // step with its volume pointer cleared, then loses its last listed reference in the second.
    g_list_free_full(monitor->volumes, g_object_unref);
    g_list_free_full(monitor->mounts, g_object_unref);
    G_OBJECT_CLASS(test_monitor_parent_class)->finalize(object);
}

void test_monitor_class_init(TestMonitorClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = test_monitor_finalize;
    auto *monitor = G_VOLUME_MONITOR_CLASS(klass);
    // An empty GList is a null pointer, so this reports no drives rather than an error.
    monitor->get_connected_drives = [](GVolumeMonitor *) -> GList * { return nullptr; };
    monitor->get_volumes = [](GVolumeMonitor *self) {
        return copy_objects(TEST_MONITOR(self)->volumes);
    };
    monitor->get_mounts = [](GVolumeMonitor *self) {
        return copy_objects(TEST_MONITOR(self)->mounts);
    };
    monitor->get_volume_for_uuid = [](GVolumeMonitor *, const char *) -> GVolume * {
        return nullptr;
    };
    monitor->get_mount_for_uuid = [](GVolumeMonitor *, const char *) -> GMount * {
        return nullptr;
    };
}

// Takes the volumes and mounts; the monitor lists them in this order.
GVolumeMonitor *new_monitor(std::vector<TestVolume *> volumes, std::vector<TestMount *> mounts)
{
    // Appending keeps the vector's order, which the row tests compare exactly. The result is
    // stored each time because the head of an empty list changes with the first element.
    auto *monitor = TEST_MONITOR(g_object_new(test_monitor_get_type(), nullptr));
    for (auto *volume : volumes)
        monitor->volumes = g_list_append(monitor->volumes, volume);
    for (auto *mount : mounts)
        monitor->mounts = g_list_append(monitor->mounts, mount);
    return G_VOLUME_MONITOR(monitor);
}

constexpr const char *nameless_scheme = "korvane-nameless";
constexpr const char *nameless_parse_name = "Nameless place";

void nameless_file_init(NamelessFile *) {}
void nameless_file_class_init(NamelessFileClass *) {}

void nameless_file_iface_init(GFileIface *iface)
{
    iface->dup = [](GFile *) { return G_FILE(g_object_new(nameless_file_get_type(), nullptr)); };
    // All nameless files compare equal, and equal files must have equal hashes, so one constant
    // serves for every instance.
    iface->hash = [](GFile *) -> guint { return 1; };
    iface->equal = [](GFile *, GFile *other) -> gboolean {
        return G_TYPE_CHECK_INSTANCE_TYPE(other, nameless_file_get_type());
    };
    iface->is_native = [](GFile *) -> gboolean { return FALSE; };
    iface->has_uri_scheme = [](GFile *, const char *scheme) -> gboolean {
        return g_ascii_strcasecmp(scheme, nameless_scheme) == 0;
    };
    iface->get_uri_scheme = [](GFile *) { return g_strdup(nameless_scheme); };
    // Having neither a base name nor a path is the point of this type: a label has to come from
    // the parse name instead, and the pin test expects exactly that text.
    iface->get_basename = [](GFile *) -> char * { return nullptr; };
    iface->get_path = [](GFile *) -> char * { return nullptr; };
    // Yields "korvane-nameless:", the same string the pin test builds for its pin, so the URI
    // survives a round trip through a GFile.
    iface->get_uri = [](GFile *) { return g_strdup_printf("%s:", nameless_scheme); };
    iface->get_parse_name = [](GFile *) { return g_strdup(nameless_parse_name); };
    iface->get_parent = [](GFile *) -> GFile * { return nullptr; };
}

void register_nameless_scheme()
{
    // The registration lasts for the whole process and a scheme can be registered only once, so
    // repeated calls return early.
    static bool done = false;
    if (done)
        return;
    done = true;
    // From here on, creating a GFile from a URI with this scheme yields a NamelessFile. The URI
    // text is ignored, as every instance stands for the same place.
    g_vfs_register_uri_scheme(
        g_vfs_get_default(), nameless_scheme,
        [](GVfs *, const char *, gpointer) {
            return G_FILE(g_object_new(nameless_file_get_type(), nullptr));
        },
        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Returns a new reference, which callers keep in a g_autoptr. The path need not exist.
GFile *file_at(const std::string &path)
{
    return g_file_new_for_path(path.c_str());
}

// The sidebar built from `monitor` and laid out.
void show_places(GVolumeMonitor *monitor)
{
    // Calls the volume monitor's signal handler directly, since the test monitor never emits a
    // signal. A test that changes its volumes or mounts must call this again to rebuild the rows.
    places_changed(monitor, nullptr, nullptr);
    // A failed ASSERT returns only from this helper: the test is marked as failed but carries on
    // after the call.
    ASSERT_TRUE(sidebar_laid_out());
}

// Returns the first row with this label. When there is none, it records a failure and returns
// null, so the message names the missing row.
GtkWidget *row_labelled(const std::string &label)
{
    for (GtkWidget *row : place_rows())
        if (describe(row).label == label)
            return row;
    ADD_FAILURE() << "no row " << label;
    return nullptr;
}

// The fields are the label, the icon name and the eject button's text; an empty string in the last
// one means the row has no such button.
const Place home_place{"Home", "user-home", ""};
const Place trash_place{"Trash", "user-trash", ""};
const Place downloads_place{"Downloads", "folder-download", ""};

TEST(Rows, WithoutPinsTrashFollowsHome)
{
    ensure_window();
    // The pin list outlives a single test, so each test that depends on it sets it first.
    set_pin_list({});
    g_autoptr(GVolumeMonitor) monitor = new_monitor({}, {});
    show_places(monitor);
    EXPECT_EQ(places(), (std::vector<Place>{home_place, trash_place, downloads_place}));
}

TEST(Rows, PinsSitBetweenHomeAndTrashWithTheirLabelsAndIcons)
{
    ensure_window();
    register_nameless_scheme();
    TempDir tree;
    tree.folder("alpha");
    // The byte E9 alone is not valid UTF-8, though it is a legal file name on Linux. The row is
    // expected to show U+FFFD in its place, while the pin's URI keeps the original byte.
    tree.folder("caf\xe9");
    std::string music = std::string(g_get_home_dir()) + "/Music";
    // Rows must follow this order. The last two pins show that a label needs no reachable folder:
    // "share" is the final part of the sftp URI, and "gone" is never created in the tree.
    set_pin_list({uri_of(tree / "alpha"), uri_of(music), uri_of(tree / "caf\xe9"),
                  std::string(nameless_scheme) + ":", "sftp://127.0.0.1/srv/share",
                  uri_of(tree / "gone")});
    g_autoptr(GVolumeMonitor) monitor = new_monitor({}, {});
    show_places(monitor);

    EXPECT_EQ(places(), (std::vector<Place>{
                            home_place,
                            {"alpha", "folder", ""},
                            {"Music", "folder-music", ""},
                            {"caf\uFFFD", "folder", ""},
                            {nameless_parse_name, "folder", ""},
                            {"share", "folder", ""},
                            {"gone", "folder", ""},
                            trash_place,
                            downloads_place,
                        }));
}

bool drawn_gone(GtkWidget *row)
{
    GtkWidget *button = main_button(row);
    const char *description = atk_object_get_description(gtk_widget_get_accessible(button));
    return !gtk_widget_get_sensitive(gtk_bin_get_child(GTK_BIN(button))) &&
           g_strcmp0(description, "This folder no longer exists") == 0;
}

// A pin whose folder went outside the browser keeps its row, drawn and read
// as gone; a click says so on the status line and leaves the view where it
// is. Once the folder is back, a click opens it and the row looks as others.
TEST(PinnedRows, AGoneFolderIsDrawnSoAndNotOpened)
{
    ensure_window();
    TempDir tree;
    tree.folder("alpha");
    BackHome back_home;
    set_pin_list({uri_of(tree / "alpha"), uri_of(tree / "gone")});
    g_autoptr(GVolumeMonitor) monitor = new_monitor({}, {});
    show_places(monitor);
    gtk_widget_hide(GTK_WIDGET(b.status_label));

    ASSERT_TRUE(pump_until([] { return drawn_gone(row_labelled("gone")); }));
    EXPECT_FALSE(drawn_gone(row_labelled("alpha")));
    EXPECT_FALSE(drawn_gone(row_labelled("Home")));

    ASSERT_TRUE(load_and_wait(tree.path, 1));
    guint history = b.history->len;
    click_middle(main_button(row_labelled("gone")), 1);
    // The name is isolated, so that a right-to-left name keeps the sentence's order.
    std::string note = "The folder \u201c\u2068gone\u2069\u201d no longer exists.";
    EXPECT_TRUE(pump_until([&] {
        return gtk_widget_get_visible(GTK_WIDGET(b.status_label)) &&
               gtk_label_get_text(b.status_label) == note;
    })) << gtk_label_get_text(b.status_label);
    EXPECT_TRUE(showing(tree.path));
    EXPECT_EQ(b.history->len, history) << "the gone folder went into the history";
    EXPECT_TRUE(error_texts().empty());

    tree.folder("gone");
    click_middle(main_button(row_labelled("gone")), 1);
    EXPECT_TRUE(pump_until([&] { return showing(tree / "gone"); }));
    EXPECT_FALSE(drawn_gone(row_labelled("gone")));
    gtk_widget_hide(GTK_WIDGET(b.status_label));
}

GtkWidget *focused()
{
    return gtk_window_get_focus(GTK_WINDOW(b.window));
}

// Whether the whole row lies within the part of the sidebar on screen.
bool within_sidebar_view(GtkWidget *row)
{
    GtkWidget *viewport = gtk_widget_get_parent(GTK_WIDGET(b.places_box));
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(row, viewport, 0, 0, &x, &y))
        return false;
    return y >= 0 &&
           y + gtk_widget_get_allocated_height(row) <= gtk_widget_get_allocated_height(viewport);
}

// Pins named by their number, "0" to "count - 1".
void number_pins(guint count)
{
    std::vector<std::string> list;
    for (guint i = 0; i < count; i++)
        list.push_back("file:///pins/" + std::to_string(i));
    set_pin_list(list);
}

// Thousands of pins: the rows around them stay where they are, the pins come
// in their order wherever the sidebar is scrolled to, a row given the focus
// is scrolled into view, and only the rows near the view are made.
TEST(Rows, FiveThousandPinsShowInOrderBetweenHomeAndTrash)
{
    ensure_window();
    constexpr guint count = 5000;
    number_pins(count);
    TempDir media;
    g_autoptr(GFile) root = file_at(media.path);
    g_autoptr(GVolumeMonitor) monitor =
        new_monitor({new_volume("Stick", "drive-removable-media", root)},
                    {new_mount("Share", "folder-remote", root, FALSE, TRUE)});
    show_places(monitor);

    auto expect_rows_in_order = [&] {
        std::vector<GtkWidget *> made = children(GTK_WIDGET(pinned_places()));
        ASSERT_FALSE(made.empty());
        EXPECT_LT(made.size(), 300u) << "rows made far from the view";
        // Each row where its pin is; the focused one is kept wherever it is.
        gint before = -1;
        for (GtkWidget *row : made) {
            gint index = lazy_list_get_index(pinned_places(), row);
            EXPECT_GT(index, before);
            before = index;
            EXPECT_EQ(describe(row), (Place{std::to_string(index), "folder", ""}));
        }
    };
    EXPECT_EQ(describe(sidebar_row(0)), home_place);
    EXPECT_EQ(describe(sidebar_row(1)), (Place{"0", "folder", ""}));
    EXPECT_EQ(describe(sidebar_row(count)), (Place{std::to_string(count - 1), "folder", ""}));
    EXPECT_EQ(describe(sidebar_row(count + 1)), trash_place);
    EXPECT_EQ(describe(sidebar_row(count + 2)), downloads_place);
    EXPECT_EQ(describe(sidebar_row(count + 3)), (Place{"Stick", "drive-removable-media", ""}));
    EXPECT_EQ(describe(sidebar_row(count + 4)), (Place{"Share", "folder-remote", "Unmount"}));
    EXPECT_EQ(sidebar_row(count + 5), nullptr);
    expect_rows_in_order();

    for (guint pin : {0u, 2500u, count - 1}) {
        SCOPED_TRACE("pin " + std::to_string(pin));
        focus_sidebar_row(pin + 1);
        ASSERT_TRUE(wait_frame(GTK_WIDGET(b.places_box)));
        GtkWidget *row = sidebar_row(pin + 1);
        EXPECT_EQ(focused(), main_button(row));
        EXPECT_EQ(describe(row).label, std::to_string(pin));
        EXPECT_TRUE(within_sidebar_view(row));
        expect_rows_in_order();
    }

    // Scrolled to the end as a user would, the last pin is on screen above Trash.
    GtkAdjustment *scroll =
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(sidebar_scroller()));
    focus_sidebar_row(1);
    ASSERT_TRUE(wait_frame(GTK_WIDGET(b.places_box)));
    gtk_adjustment_set_value(scroll, gtk_adjustment_get_upper(scroll));
    ASSERT_TRUE(wait_frame(GTK_WIDGET(b.places_box)));
    GtkWidget *last = nullptr;
    for (GtkWidget *row : children(GTK_WIDGET(pinned_places())))
        if (describe(row).label == std::to_string(count - 1))
            last = row;
    ASSERT_NE(last, nullptr) << "the last pin was not made at the end";
    EXPECT_TRUE(within_sidebar_view(last));
    EXPECT_TRUE(gtk_widget_get_mapped(last));
    EXPECT_TRUE(within_sidebar_view(sidebar_row(count + 1)));
    expect_rows_in_order();

    // The gap under the pointer is arithmetic there too.
    GtkWidget *row = sidebar_row(count - 1);
    int x = 0, top = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(row, GTK_WIDGET(b.places_box), 0, 0, &x, &top));
    int middle = top + gtk_widget_get_allocated_height(row) / 2;
    EXPECT_EQ(pin_drop_index(GTK_WIDGET(b.places_box), 30, middle - 1),
              static_cast<gint>(count) - 2);
    EXPECT_EQ(pin_drop_index(GTK_WIDGET(b.places_box), 30, middle + 1),
              static_cast<gint>(count) - 1);

    set_pin_list({});
    show_places(monitor);
}

// Where the focus is, as sidebar_row numbers the rows, and whether on the
// row's eject button; index -1 outside the sidebar.
struct At {
    int index;
    bool eject = false;
    bool operator==(const At &) const = default;
};

std::ostream &operator<<(std::ostream &out, const At &at)
{
    return out << at.index << (at.eject ? " (eject)" : "");
}

At focus_at()
{
    GtkWidget *focus = focused();
    auto *box = GTK_WIDGET(b.places_box);
    if (focus == nullptr || !gtk_widget_is_ancestor(focus, box))
        return {-1};
    GtkWidget *row = focus;
    while (gtk_widget_get_parent(row) != box && !LAZY_IS_LIST(gtk_widget_get_parent(row)))
        row = gtk_widget_get_parent(row);
    bool eject = focus != main_button(row);
    LazyList *list = pinned_places();
    if (gtk_widget_get_parent(row) == GTK_WIDGET(list))
        return {lazy_list_get_index(list, row) + 1, eject};
    std::vector<GtkWidget *> rows = children(box);
    int position = static_cast<int>(std::find(rows.begin(), rows.end(), row) - rows.begin());
    int pinned = static_cast<int>(lazy_list_get_count(list));
    return {position == 0 ? 0 : position - 1 + pinned, eject};
}

bool activate_window()
{
    gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(b.window)), GDK_CURRENT_TIME);
    return pump_until([] { return gtk_window_is_active(GTK_WINDOW(b.window)); }, 5000);
}

struct KeyCase {
    const char *what;
    int start; // negative: counted back from Trash, -1 being Trash
    guint keyval;
    GdkModifierType state;
    int presses; // all delivered before a frame, as a held key's repeats can be
    At expected; // its index likewise
};

// Keys move between the rows as between plain buttons, also onto rows that
// are not made yet: a burst of presses outruns the rows made for the view.
TEST(Keyboard, MovesAcrossPinsMadeOrNotAsBetweenButtons)
{
    ensure_window();
    constexpr int count = 3000;
    constexpr int trash = count + 1;
    number_pins(count);
    TempDir media;
    g_autoptr(GFile) root = file_at(media.path);
    g_autoptr(GVolumeMonitor) monitor =
        new_monitor({}, {new_mount("Share", "folder-remote", root, FALSE, TRUE)});
    show_places(monitor);
    ASSERT_TRUE(activate_window());
    auto none = static_cast<GdkModifierType>(0);
    const KeyCase cases[] = {
        {"Down from Home", 0, GDK_KEY_Down, none, 1, {1}},
        {"Up to Home", 1, GDK_KEY_Up, none, 1, {0}},
        {"Tab from Home", 0, GDK_KEY_Tab, none, 1, {1}},
        {"Shift+Tab to Home", 1, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, 1, {0}},
        {"Down through 400 pins", 0, GDK_KEY_Down, none, 400, {400}},
        {"Tab through 400 pins", 0, GDK_KEY_Tab, none, 400, {400}},
        {"Up from Trash onto the last pin", -1, GDK_KEY_Up, none, 1, {count}},
        {"Up through 400 pins from Trash", -1, GDK_KEY_Up, none, 400, {trash - 400}},
        {"Shift+Tab through 400 pins from Trash",
         -1,
         GDK_KEY_ISO_Left_Tab,
         GDK_SHIFT_MASK,
         400,
         {trash - 400}},
        {"Down onto the last pin", count - 1, GDK_KEY_Down, none, 1, {count}},
        {"Tab onto the last pin", count - 1, GDK_KEY_Tab, none, 1, {count}},
        {"Down from the last pin onto Trash", count, GDK_KEY_Down, none, 1, {trash}},
        {"Tab from the last pin onto Trash", count, GDK_KEY_Tab, none, 1, {trash}},
        {"Down from Trash to Downloads and the share", -1, GDK_KEY_Down, none, 2, {trash + 2}},
        {"Tab from Downloads to the share's eject button",
         trash + 1,
         GDK_KEY_Tab,
         none,
         2,
         {trash + 2, true}},
        {"Up from a far pin", 2000, GDK_KEY_Up, none, 1, {1999}},
        {"Home leaves the focus where it is", 1500, GDK_KEY_Home, none, 1, {1500}},
        {"End leaves the focus where it is", 1500, GDK_KEY_End, none, 1, {1500}},
        {"Page Down leaves the focus where it is", 1500, GDK_KEY_Page_Down, none, 1, {1500}},
        {"Page Up leaves the focus where it is", 1500, GDK_KEY_Page_Up, none, 1, {1500}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int start = c.start < 0 ? trash + 1 + c.start : c.start;
        focus_sidebar_row(static_cast<guint>(start));
        ASSERT_TRUE(wait_frame(GTK_WIDGET(b.places_box)));
        ASSERT_EQ(focus_at(), (At{start}));
        for (int i = 0; i < c.presses; i++)
            press_key(c.keyval, c.state);
        EXPECT_EQ(focus_at(), c.expected);
        ASSERT_TRUE(wait_frame(GTK_WIDGET(b.places_box)));
        EXPECT_EQ(focus_at(), c.expected) << "the focus moved once drawn";
        // Home, End and the page keys scroll the sidebar and leave the focus
        // behind, as they do for buttons; a move brings its row into view.
        GtkWidget *focus = focused();
        if (focus != nullptr && !(c.expected == At{start})) {
            EXPECT_TRUE(within_sidebar_view(focus)) << "the focused row is off screen";
        }
    }
    set_pin_list({});
    show_places(monitor);
}

// Remove Bookmark on a focused pin leaves the focus on the pin that took its
// place, else the one before, though the rebuilt list has not made it yet.
TEST(Keyboard, RemoveBookmarkFocusesTheNeighbourAmongThousands)
{
    ensure_window();
    constexpr int count = 3000;
    const struct {
        const char *what;
        int removed;
        std::string focus; // the label of the row focused after
    } cases[] = {
        {"a pin far down", 2500, "2501"},
        {"the first pin", 0, "1"},
        {"the last pin", count - 1, std::to_string(count - 2)},
    };
    g_autoptr(GVolumeMonitor) monitor = new_monitor({}, {});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        number_pins(count);
        ASSERT_TRUE(save_pins());
        show_places(monitor);
        ASSERT_TRUE(activate_window());
        focus_sidebar_row(static_cast<guint>(c.removed) + 1);
        ASSERT_TRUE(wait_frame(GTK_WIDGET(b.places_box)));
        g_autoptr(GFile) pin =
            g_file_new_for_uri(pins().at(static_cast<size_t>(c.removed)).c_str());
        remove_pin(nullptr, pin);
        ASSERT_EQ(pins().size(), static_cast<size_t>(count - 1));
        ASSERT_EQ(focus_at(), (At{c.removed == count - 1 ? count - 1 : c.removed + 1}));
        EXPECT_EQ(describe(sidebar_row(static_cast<guint>(focus_at().index))).label, c.focus);
        ASSERT_TRUE(wait_frame(GTK_WIDGET(b.places_box)));
        EXPECT_TRUE(within_sidebar_view(focused()));
    }
    set_pin_list({});
    ASSERT_TRUE(save_pins());
    show_places(monitor);
}

// Rewrites the user's special folders for the scope and puts them back after.
struct SpecialDirs {
    // Member initializers run before the constructor body, so path is ready when the body reads
    // and replaces the file.
    std::string path = std::string(g_get_user_config_dir()) + "/user-dirs.dirs";
    std::string saved;
    explicit SpecialDirs(const std::string &text)
    {
        g_autofree char *old = nullptr;
        g_file_get_contents(path.c_str(), &old, nullptr, nullptr);
        saved = old != nullptr ? old : "";
        g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr);
        // GLib caches the special folders, so rewriting the file has no effect until the cache is
        // reloaded. The destructor reloads for the same reason.
        g_reload_user_special_dirs_cache();
    }
    ~SpecialDirs()
    {
        g_file_set_contents(path.c_str(), saved.c_str(), -1, nullptr);
        g_reload_user_special_dirs_cache();
    }
};

TEST(Rows, NoDownloadsRowWhenItIsTheHomeFolder)
{
    ensure_window();
    set_pin_list({});
    g_autoptr(GVolumeMonitor) monitor = new_monitor({}, {});
    for (const char *text : {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "XDG_DOWNLOAD_DIR=\"$HOME\"\n"}) {
        // Declared inside the loop so that each round puts the user's file back before the next
        // one saves it. Otherwise the second object would save the first one's text as the
        // original.
        SpecialDirs dirs(text);
        show_places(monitor);
        EXPECT_EQ(places(), (std::vector<Place>{home_place, trash_place})) << text;
    }
    // Both overrides are gone by now, so the Downloads row has to return; this also shows that the
    // restore worked.
    show_places(monitor);
    EXPECT_EQ(places().back(), downloads_place);
}

// GLib keeps a special folder once known, so an unset one needs a process
// that never saw it: this test program again, with a configuration of its own.
constexpr const char *without_downloads = "KORVANE_TEST_WITHOUT_DOWNLOADS";

TEST(Rows, NoDownloadsRowWhenItIsUnset)
{
    TempDir config("config");
    // Names only the Music folder, which leaves the download folder unset for the child process.
    config.file("user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    g_auto(GStrv) env = g_get_environ();
    // g_environ_setenv takes over the array and may move it, so its result must replace the old
    // pointer.
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", config.path.c_str(), TRUE);
    env = g_environ_setenv(env, without_downloads, "1", TRUE);
    g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
    // The filter limits the child to the one test meant for it, which also keeps it from starting
    // this test again and spawning without end.
    char *argv[] = {self, const_cast<char *>("--gtest_filter=WithoutDownloads.*"), nullptr};
    g_autofree char *out = nullptr;
    int status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, env, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                             nullptr, &status, nullptr));
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << out;
    // The exit status is not enough: a child that skipped its test or matched none would also exit
    // with 0. Only a test that really ran and passed produces this line.
    EXPECT_NE(std::string(out).find("[  PASSED  ] 1 test."), std::string::npos) << out;
}

TEST(WithoutDownloads, TrashIsTheLastPlace)
{
    // In an ordinary run the variable is absent and the test skips; it has meaning only in the
    // child process with its own configuration.
    if (g_getenv(without_downloads) == nullptr)
        GTEST_SKIP() << "runs inside Rows.NoDownloadsRowWhenItIsUnset";
    // Checks the setup first: if GLib still knew a download folder, the comparison below would
    // test something else.
    ASSERT_EQ(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), nullptr);
    ensure_window();
    g_autoptr(GVolumeMonitor) monitor = new_monitor({}, {});
    show_places(monitor);
    EXPECT_EQ(places(), (std::vector<Place>{home_place, trash_place}));
}

TEST(Rows, VolumesThenMountsOfTheirOwn)
{
    ensure_window();
    set_pin_list({uri_of("/srv/pinned")});
    TempDir media;
    g_autoptr(GFile) root = file_at(media.path);

    // Not mounted, so its row has no button even though a removable medium is behind it.
    auto *stick = new_volume("Stick", "drive-removable-media", root);
    auto *disc = new_volume("Disc", "media-optical", root);
    // Both flags are set and the row is expected to say Eject, so ejecting takes precedence over
    // unmounting. The name and icon shown are the volume's, not those of the mount.
    auto *disc_mount = new_mount("Disc mount", "media-optical-cd", root, TRUE, TRUE);
    attach_mount(disc, disc_mount);
    // The volume has no icon while its mount has one. The row is expected to stay without an icon,
    // so the mount's is not used as a substitute.
    auto *backup = new_volume("Backup", nullptr, root);
    attach_mount(backup, new_mount("Backup mount", "drive-harddisk", root, FALSE, TRUE));
    auto *fixed = new_volume("Fixed", "drive-harddisk", root);
    attach_mount(fixed, new_mount("Fixed mount", nullptr, root, FALSE, FALSE));

    auto *share = new_mount("Share", "folder-remote", root, FALSE, TRUE);
    auto *hidden = new_mount("Hidden", "folder-remote", root, FALSE, TRUE);
    // A shadowed mount is one that GIO says should not be shown to the user, so "Hidden" is absent
    // from the expected rows.
    g_mount_shadow(G_MOUNT(hidden));
    auto *plain = new_mount("Plain", nullptr, root, FALSE, FALSE);
    auto *player = new_mount("Player", "multimedia-player", root, TRUE, FALSE);
    // Disc's mount is owned by its volume and listed here too, hence the extra reference. It must
    // not get a second row, because it is already represented by its volume.
    g_autoptr(GVolumeMonitor) monitor = new_monitor(
        {stick, disc, backup, fixed},
        {TEST_MOUNT(g_object_ref(disc_mount)), share, hidden, plain, player});
    show_places(monitor);

    EXPECT_EQ(places(), (std::vector<Place>{
                            home_place,
                            {"pinned", "folder", ""},
                            trash_place,
                            downloads_place,
                            {"Stick", "drive-removable-media", ""},
                            {"Disc", "media-optical", "Eject"},
                            {"Backup", "", "Unmount"},
                            {"Fixed", "drive-harddisk", ""},
                            {"Share", "folder-remote", "Unmount"},
                            {"Plain", "", ""},
                            {"Player", "multimedia-player", "Eject"},
                        }));
}

TEST(Open, EachRowOpensItsPlace)
{
    ensure_window();
    TempDir tree;
    tree.folder("alpha");
    TempDir media;
    BackHome back_home;
    g_autoptr(GFile) root = file_at(media.path);
    auto *mounted = new_volume("Mounted", "drive-harddisk", root);
    attach_mount(mounted, new_mount("Mounted", nullptr, root, FALSE, TRUE));
    g_autoptr(GVolumeMonitor) monitor =
        new_monitor({mounted}, {new_mount("Share", nullptr, root, FALSE, FALSE)});
    set_pin_list({uri_of(tree / "alpha")});
    show_places(monitor);

    struct {
        const char *label;
        std::string uri;
    } cases[] = {
        {"alpha", uri_of(tree / "alpha")},
        {"Home", home_uri()},
        {"Trash", "trash:///"},
        {"Downloads", uri_of(std::string(g_get_home_dir()) + "/Downloads")},
        {"Mounted", uri_of(media.path)},
        {"Share", uri_of(media.path)},
    };
    for (const auto &c : cases) {
        // Start elsewhere so each click is seen to move the view.
        ASSERT_TRUE(load_and_wait(tree.path, 1));
        click_middle(main_button(row_labelled(c.label)), 1);
        // A pin is looked up before it is opened.
        EXPECT_TRUE(pump_until([&] {
            g_autofree char *shown = g_file_get_uri(b.current);
            return shown == c.uri;
        })) << c.label;
    }
    EXPECT_EQ(TEST_VOLUME(mounted)->mounts, 0);
}

TEST(Open, AVolumeIsMountedFirstThenItsRootShown)
{
    ensure_window();
    TempDir media;
    media.folder("inside");
    BackHome back_home;
    g_autoptr(GFile) root = file_at(media.path);
    // The pointer is only borrowed once the monitor has taken the volume; it stays valid because
    // the monitor lives until the end of the test.
    auto *stick = new_volume("Stick", "drive-removable-media", root);
    g_autoptr(GVolumeMonitor) monitor = new_monitor({stick}, {});
    set_pin_list({});
    show_places(monitor);
    ASSERT_EQ(eject_button(row_labelled("Stick")), nullptr);

    click_middle(main_button(row_labelled("Stick")), 1);
    // Waits for finishes rather than mounts, which would already be 1 as soon as the mount was
    // requested.
    ASSERT_TRUE(pump_until([&] { return stick->finishes == 1; }));
    EXPECT_EQ(stick->mounts, 1);
    ASSERT_TRUE(GTK_IS_MOUNT_OPERATION(stick->operation));
    // Password prompts and similar questions come from this operation, so it needs the browser
    // window as their parent.
    EXPECT_EQ(gtk_mount_operation_get_parent(GTK_MOUNT_OPERATION(stick->operation)),
              GTK_WINDOW(b.window));
    EXPECT_TRUE(showing(media.path));
    EXPECT_TRUE(wait_rows(1));
    EXPECT_TRUE(error_texts().empty());

    // Mounted now: a second click opens it without mounting again.
    ASSERT_TRUE(load_and_wait(g_get_home_dir(), 8));
    // The rebuild is done by hand because the test monitor does not announce the new mount.
    show_places(monitor);
    click_middle(main_button(row_labelled("Stick")), 1);
    EXPECT_TRUE(showing(media.path));
    EXPECT_EQ(stick->mounts, 1);
}

// The code and message make up the error to report; shown tells whether the browser is expected to
// display that message.
struct FailureCase {
    GIOErrorEnum code;
    const char *message;
    bool shown;
};

// DetachCase entries refer to this table by index: 0 is the handled error, 1 the permission error
// and 3 the busy one. Reordering the rows would silently change those cases.
const FailureCase failures[] = {
    {G_IO_ERROR_FAILED_HANDLED, "The user was told already", false},
    {G_IO_ERROR_PERMISSION_DENIED, "Not authorized to perform operation", true},
    {G_IO_ERROR_CANCELLED, "Operation was cancelled", true},
    {G_IO_ERROR_BUSY, "Target is busy", true},
};

TEST(Open, AFailedMountIsShownUnlessAlreadyHandled)
{
    ensure_window();
    TempDir media;
    g_autoptr(GFile) root = file_at(media.path);
    set_pin_list({});
    for (const auto &f : failures) {
        auto *stick = new_volume("Stick", nullptr, root);
        stick->fail_with = g_error_new_literal(G_IO_ERROR, f.code, f.message);
        g_autoptr(GVolumeMonitor) monitor = new_monitor({stick}, {});
        ASSERT_TRUE(load_and_wait(g_get_home_dir(), 8));
        show_places(monitor);

        click_middle(main_button(row_labelled("Stick")), 1);
        // The browser's answer runs whole in the callback that finishes the mount.
        ASSERT_TRUE(pump_until([&] { return stick->finishes == 1; })) << f.message;
        EXPECT_EQ(error_texts(), f.shown ? std::vector<std::string>{f.message}
                                         : std::vector<std::string>{})
            << f.message;
        EXPECT_TRUE(showing(g_get_home_dir())) << f.message;
        close_error_dialogs();
    }
}

struct DetachCase {
    const char *name;
    gboolean can_eject;
    gboolean can_unmount;
    // The folder on view when the button is clicked. When goes_home is false, the same folder must
    // still be on view afterwards.
    const char *shown;   // relative to the medium's parent folder
    bool goes_home;
    // Null for an operation that succeeds. Otherwise it points into the failures table, and the
    // view must not move, since the medium is still there.
    const FailureCase *failure;
};

TEST(Detach, EjectsOrUnmountsAndLeavesTheMediumShownForHome)
{
    ensure_window();
    set_pin_list({});
    const DetachCase cases[] = {
        {"eject, root shown", TRUE, TRUE, "medium", true, nullptr},
        {"eject, folder inside shown", TRUE, FALSE, "medium/deep/er", true, nullptr},
        {"unmount, root shown", FALSE, TRUE, "medium", true, nullptr},
        {"unmount, other folder shown", FALSE, TRUE, "elsewhere", false, nullptr},
        {"unmount, look-alike name shown", FALSE, TRUE, "medium-other", false, nullptr},
        {"eject fails, handled", TRUE, FALSE, "medium", false, &failures[0]},
        {"unmount fails", FALSE, TRUE, "medium", false, &failures[3]},
        {"eject fails", TRUE, TRUE, "medium/deep", false, &failures[1]},
    };
    for (const auto &c : cases) {
        TempDir tree;
        tree.folder("medium/deep/er");
        tree.folder("elsewhere");
        tree.folder("medium-other");
        BackHome back_home;
        g_autoptr(GFile) root = file_at(tree / "medium");
        auto *mount = new_mount("Medium", "media-flash", root, c.can_eject, c.can_unmount);
        if (c.failure != nullptr)
            mount->fail_with = g_error_new_literal(G_IO_ERROR, c.failure->code, c.failure->message);
        g_autoptr(GVolumeMonitor) monitor = new_monitor({}, {mount});
        show_places(monitor);
        g_autoptr(GFile) shown = file_at(tree / c.shown);
        load(shown, TRUE);
        auto rows = place_rows();

        click_middle(eject_button(row_labelled("Medium")), 1);
        // The browser's answer runs whole in the callback that finishes the eject.
        ASSERT_TRUE(pump_until([&] { return mount->finishes == 1; })) << c.name;
        EXPECT_EQ(mount->ejects, c.can_eject ? 1 : 0) << c.name;
        EXPECT_EQ(mount->unmounts, c.can_eject ? 0 : 1) << c.name;
        ASSERT_TRUE(GTK_IS_MOUNT_OPERATION(mount->operation)) << c.name;
        EXPECT_EQ(gtk_mount_operation_get_parent(GTK_MOUNT_OPERATION(mount->operation)),
                  GTK_WINDOW(b.window));
        EXPECT_TRUE(showing(c.goes_home ? std::string(g_get_home_dir()) : tree / c.shown))
            << c.name;
        bool shown_error = c.failure != nullptr && c.failure->shown;
        EXPECT_EQ(error_texts(), shown_error ? std::vector<std::string>{c.failure->message}
                                             : std::vector<std::string>{})
            << c.name;
        // The monitor's own signals rebuild the sidebar, never the eject itself.
        EXPECT_EQ(place_rows(), rows) << c.name;
        close_error_dialogs();
    }
}

// Right-clicks `widget` for real and waits until the release has reached it:
// a menu opened by the press would be up by then.
bool right_click_reaches(GtkWidget *widget)
{
    bool released = false;
    gulong handler = g_signal_connect(widget, "event-after",
                                      G_CALLBACK(+[](GtkWidget *, GdkEvent *event, gpointer seen) {
                                          if (event->type == GDK_BUTTON_RELEASE &&
                                              event->button.button == 3)
                                              *static_cast<bool *>(seen) = true;
                                      }),
                                      &released);
    click_middle(widget, 3);
    bool reached = pump_until([&] { return released; });
    g_signal_handler_disconnect(widget, handler);
    return reached;
}

TEST(PinnedRows, OnlyThoseHaveTheRemoveBookmarkMenu)
{
    ensure_window();
    TempDir tree;
    tree.folder("alpha");
    tree.folder("beta");
    set_pin_list({uri_of(tree / "alpha"), uri_of(tree / "beta")});
    ASSERT_TRUE(save_pins());
    TempDir media;
    BackHome back_home;
    g_autoptr(GFile) root = file_at(media.path);
    g_autoptr(GVolumeMonitor) monitor =
        new_monitor({}, {new_mount("Share", nullptr, root, FALSE, TRUE)});
    show_places(monitor);
    ASSERT_TRUE(load_and_wait(media.path, 0));

    for (const char *label : {"Home", "Trash", "Downloads", "Share"}) {
        ASSERT_TRUE(right_click_reaches(main_button(row_labelled(label)))) << label;
        EXPECT_EQ(shown_menu(), nullptr) << label;
        EXPECT_TRUE(showing(media.path)) << "a right-click opened " << label;
    }

    click_middle(main_button(row_labelled("beta")), 3);
    GtkMenu *menu = wait_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu_labels(menu), std::vector<std::string>{"Remove Bookmark"});
    EXPECT_TRUE(dismiss(menu));
    EXPECT_EQ(pins().size(), 2u);
    EXPECT_TRUE(showing(media.path));

    click_middle(main_button(row_labelled("alpha")), 3);
    menu = wait_menu();
    ASSERT_NE(menu, nullptr);
    // The sidebar may be rebuilt while the menu is open: the item keeps its folder.
    show_places(monitor);
    choose(menu, "Remove Bookmark");
    EXPECT_EQ(pins(), std::vector<std::string>{uri_of(tree / "beta")});
    EXPECT_EQ(pin_file(), lines({uri_of(tree / "beta")}));
    EXPECT_EQ(shown_menu(), nullptr);
    // Rebuilt from the one volume monitor of the browser.
    EXPECT_EQ(place_labels(), (std::vector<std::string>{"Home", "beta", "Trash", "Downloads"}));
}

// Written once by main before the tests start and read by the live mount test, which skips while
// it is false.
bool private_mounts = false;

// True only if the program started and exited with 0. The output, when wanted, is standard output
// followed by standard error, and it is left untouched if the program could not start. Child
// processes share this process's mount namespace, so a mount made by one is visible here.
bool run(const std::vector<std::string> &args, std::string *output = nullptr)
{
    std::vector<char *> argv;
    // The array borrows the strings in args, which outlive the synchronous spawn; the cast only
    // satisfies the C signature.
    for (const auto &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    g_autofree char *out = nullptr;
    g_autofree char *err = nullptr;
    int status = 0;
    // Null for the environment means the child inherits this one, and the search flag finds bare
    // names such as "truncate" through PATH.
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                      &err, &status, nullptr))
        return false;
    if (output != nullptr)
        *output = std::string(out) + err;
    return g_spawn_check_wait_status(status, nullptr);
}

// A real medium: an ext2 image loop-mounted under the home folder, which
// GIO's own volume monitor reports live. The mount stays in this process's
// private mount namespace and vanishes with it.
TEST(LiveMount, AppearsUnmountsAndSendsTheViewHome)
{
    if (!private_mounts)
        GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    ensure_window();
    set_pin_list({});
    // Earlier tests left the sidebar showing their own monitors, so it is rebuilt from the
    // browser's real one before the medium appears.
    places_changed(b.volume_monitor, nullptr, nullptr);
    TempDir work;
    std::string image = work / "medium.img";
    // The last part of the mount point is the label the test later looks for in the sidebar.
    std::string point = std::string(g_get_home_dir()) + "/medium";
    ASSERT_EQ(g_mkdir_with_parents(point.c_str(), 0755), 0);
    std::string output;
    // Each step needs the one before it, and the chain stops at the first failure. Its output
    // becomes the reason for skipping, since lacking the tools or loop devices is no fault of the
    // sidebar.
    if (!run({"truncate", "-s", "4M", image}, &output) ||
        !run({"mkfs.ext2", "-q", "-F", image}, &output) ||
        !run({"mount", "-o", "loop", image, point}, &output))
        GTEST_SKIP() << "cannot loop-mount an image here: " << output;

    // The monitor learns of mounts through the main loop, so the row appears some time after the
    // mount command has returned.
    ASSERT_TRUE(pump_until([] {
        auto labels = place_labels();
        return std::find(labels.begin(), labels.end(), "medium") != labels.end();
    })) << "the volume monitor did not report the mount";
    ASSERT_TRUE(sidebar_laid_out());
    Place medium = describe(row_labelled("medium"));
    EXPECT_EQ(medium.eject, "Unmount");
    EXPECT_NE(medium.icon, "");

    // mkfs.ext2 creates this folder itself, which gives the view a place inside the medium without
    // writing to it.
    g_autoptr(GFile) inside = file_at(point + "/lost+found");
    load(inside, TRUE);
    click_middle(eject_button(row_labelled("medium")), 1);
    EXPECT_TRUE(pump_until([] { return showing(g_get_home_dir()); }))
        << "still showing the unmounted medium";
    EXPECT_TRUE(pump_until([] {
        auto labels = place_labels();
        return std::find(labels.begin(), labels.end(), "medium") == labels.end();
    })) << "the row outlived its mount";
    EXPECT_TRUE(error_texts().empty());
    // Normally the click has already unmounted the medium and this fails, so the result is
    // ignored. It matters when an expectation above failed and the mount is still there.
    run({"umount", point});
}

} // namespace

// The second call is needed because a new namespace can still share mount events with the old one;
// making the whole tree private stops that. If either call fails, private_mounts is false and only
// the live mount test is skipped.
int main(int argc, char **argv)
{
    // Before any thread exists: mounts made from here on stay private to this test.
    private_mounts = unshare(CLONE_NEWNS) == 0 &&
                     mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return run_tests(argc, argv);
}
