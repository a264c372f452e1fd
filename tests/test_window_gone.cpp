// The process outliving its window: work still in flight when the window
// closes finishes without touching what the window owned, opens nothing, and
// the next window starts afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "browse/listing.h"
#include "browse/views.h"
#include "fixture.h"
#include "fixture_views.h"
#include "ops/name_dialog.h"
#include "ops/properties.h"
#include "ops/transfer.h"
#include "places/sidebar.h"

// A volume and a mount whose mount and unmount finish only when the test says.
struct SlowMount {
    GObject parent;
    GFile *root;
};
struct SlowMountClass {
    GObjectClass parent_class;
};
struct SlowVolume {
    GObject parent;
    GMount *mount;
    GFile *mount_root;
};
struct SlowVolumeClass {
    GObjectClass parent_class;
};
struct SlowMonitor {
    GVolumeMonitor parent;
    GList *volumes;
    GList *mounts;
};
struct SlowMonitorClass {
    GVolumeMonitorClass parent_class;
};

namespace {

GType slow_mount_get_type();
GType slow_volume_get_type();
GType slow_monitor_get_type();
void slow_mount_iface_init(GMountIface *iface);
void slow_volume_iface_init(GVolumeIface *iface);

G_DEFINE_TYPE_WITH_CODE(SlowMount, slow_mount, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_MOUNT, slow_mount_iface_init))
G_DEFINE_TYPE_WITH_CODE(SlowVolume, slow_volume, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_VOLUME, slow_volume_iface_init))
G_DEFINE_TYPE(SlowMonitor, slow_monitor, G_TYPE_VOLUME_MONITOR)

SlowMount *SLOW_MOUNT(gpointer p)
{
    return G_TYPE_CHECK_INSTANCE_CAST(p, slow_mount_get_type(), SlowMount);
}
SlowVolume *SLOW_VOLUME(gpointer p)
{
    return G_TYPE_CHECK_INSTANCE_CAST(p, slow_volume_get_type(), SlowVolume);
}
SlowMonitor *SLOW_MONITOR(gpointer p)
{
    return G_TYPE_CHECK_INSTANCE_CAST(p, slow_monitor_get_type(), SlowMonitor);
}

// The operation in flight, answered by `finish_held`.
GTask *held = nullptr;

void finish_held(bool succeed)
{
    ASSERT_NE(held, nullptr);
    if (succeed)
        g_task_return_boolean(held, TRUE);
    else
        g_task_return_new_error(held, G_IO_ERROR, G_IO_ERROR_BUSY, "The medium is busy");
    g_clear_object(&held);
}

void slow_mount_init(SlowMount *) {}
void slow_mount_finalize(GObject *object)
{
    g_clear_object(&SLOW_MOUNT(object)->root);
    G_OBJECT_CLASS(slow_mount_parent_class)->finalize(object);
}
void slow_mount_class_init(SlowMountClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = slow_mount_finalize;
}
void slow_mount_iface_init(GMountIface *iface)
{
    iface->get_root = [](GMount *self) { return G_FILE(g_object_ref(SLOW_MOUNT(self)->root)); };
    iface->get_name = [](GMount *) { return g_strdup("Slow Medium"); };
    iface->get_icon = [](GMount *) -> GIcon * { return nullptr; };
    iface->get_uuid = [](GMount *) -> char * { return nullptr; };
    iface->get_volume = [](GMount *) -> GVolume * { return nullptr; };
    iface->get_drive = [](GMount *) -> GDrive * { return nullptr; };
    iface->can_unmount = [](GMount *) -> gboolean { return TRUE; };
    iface->can_eject = [](GMount *) -> gboolean { return FALSE; };
    iface->unmount_with_operation = [](GMount *self, GMountUnmountFlags, GMountOperation *,
                                       GCancellable *, GAsyncReadyCallback callback,
                                       gpointer data) {
        held = g_task_new(self, nullptr, callback, data);
    };
    iface->unmount_with_operation_finish = [](GMount *, GAsyncResult *result, GError **error) {
        return g_task_propagate_boolean(G_TASK(result), error);
    };
}

GMount *new_mount(GFile *root)
{
    auto *mount = SLOW_MOUNT(g_object_new(slow_mount_get_type(), nullptr));
    mount->root = G_FILE(g_object_ref(root));
    return G_MOUNT(mount);
}

void slow_volume_init(SlowVolume *) {}
void slow_volume_finalize(GObject *object)
{
    g_clear_object(&SLOW_VOLUME(object)->mount);
    g_clear_object(&SLOW_VOLUME(object)->mount_root);
    G_OBJECT_CLASS(slow_volume_parent_class)->finalize(object);
}
void slow_volume_class_init(SlowVolumeClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = slow_volume_finalize;
}
void slow_volume_iface_init(GVolumeIface *iface)
{
    iface->get_name = [](GVolume *) { return g_strdup("Slow Volume"); };
    iface->get_icon = [](GVolume *) -> GIcon * { return nullptr; };
    iface->get_uuid = [](GVolume *) -> char * { return nullptr; };
    iface->get_drive = [](GVolume *) -> GDrive * { return nullptr; };
    iface->get_mount = [](GVolume *self) {
        GMount *mount = SLOW_VOLUME(self)->mount;
        return mount != nullptr ? G_MOUNT(g_object_ref(mount)) : nullptr;
    };
    iface->can_mount = [](GVolume *) -> gboolean { return TRUE; };
    iface->can_eject = [](GVolume *) -> gboolean { return FALSE; };
    iface->should_automount = [](GVolume *) -> gboolean { return FALSE; };
    iface->mount_fn = [](GVolume *self, GMountMountFlags, GMountOperation *, GCancellable *,
                         GAsyncReadyCallback callback, gpointer data) {
        auto *volume = SLOW_VOLUME(self);
        // Mounted by the time the mount reports back, as a real one is.
        g_set_object(&volume->mount, new_mount(volume->mount_root));
        g_object_unref(volume->mount);
        held = g_task_new(self, nullptr, callback, data);
    };
    iface->mount_finish = [](GVolume *, GAsyncResult *result, GError **error) {
        return g_task_propagate_boolean(G_TASK(result), error);
    };
}

GList *copy_objects(GList *list)
{
    return g_list_copy_deep(list, reinterpret_cast<GCopyFunc>(+[](gconstpointer object, gpointer) {
                                return g_object_ref(const_cast<gpointer>(object));
                            }),
                            nullptr);
}

void slow_monitor_init(SlowMonitor *) {}
void slow_monitor_finalize(GObject *object)
{
    g_list_free_full(SLOW_MONITOR(object)->volumes, g_object_unref);
    g_list_free_full(SLOW_MONITOR(object)->mounts, g_object_unref);
    G_OBJECT_CLASS(slow_monitor_parent_class)->finalize(object);
}
void slow_monitor_class_init(SlowMonitorClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = slow_monitor_finalize;
    auto *monitor = G_VOLUME_MONITOR_CLASS(klass);
    monitor->get_connected_drives = [](GVolumeMonitor *) -> GList * { return nullptr; };
    monitor->get_volumes = [](GVolumeMonitor *self) {
        return copy_objects(SLOW_MONITOR(self)->volumes);
    };
    monitor->get_mounts = [](GVolumeMonitor *self) {
        return copy_objects(SLOW_MONITOR(self)->mounts);
    };
    monitor->get_volume_for_uuid = [](GVolumeMonitor *, const char *) -> GVolume * {
        return nullptr;
    };
    monitor->get_mount_for_uuid = [](GVolumeMonitor *, const char *) -> GMount * {
        return nullptr;
    };
}

// The sidebar row labelled `label`: its main button, and its eject button or null.
std::pair<GtkWidget *, GtkWidget *> place_buttons(const char *label)
{
    g_autoptr(GList) rows = gtk_container_get_children(GTK_CONTAINER(b.places_box));
    for (GList *r = rows; r != nullptr; r = r->next) {
        g_autoptr(GList) parts = gtk_container_get_children(GTK_CONTAINER(r->data));
        GtkWidget *main = GTK_WIDGET(parts->data);
        g_autoptr(GList) content = gtk_container_get_children(
            GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(main))));
        for (GList *c = content; c != nullptr; c = c->next)
            if (GTK_IS_LABEL(c->data) && g_strcmp0(gtk_label_get_text(GTK_LABEL(c->data)), label) == 0)
                return {main, parts->next != nullptr ? GTK_WIDGET(parts->next->data) : nullptr};
    }
    return {nullptr, nullptr};
}

// Every window on screen: none may appear once the main window is gone.
int shown_windows()
{
    int shown = 0;
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
            gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL)
            shown++;
    return shown;
}

// The user's close request, as the window manager delivers it; at once, not
// from an idle as gtk_window_close() does, so that nothing in flight can
// finish before the window is gone.
void close_main_window()
{
    ASSERT_NE(b.window, nullptr);
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(b.window))));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    ASSERT_EQ(b.window, nullptr);
}

void expect_nothing_after(int ms = 500)
{
    pump_for(ms);
    EXPECT_EQ(shown_windows(), 0);
}

class WindowGone : public testing::Test {
protected:
    TempDir folder{"shown"};

    void SetUp() override
    {
        folder.file("a.txt", "a");
        folder.file("b.txt", "b");
        ensure_window(folder.path.c_str());
        ASSERT_TRUE(wait_rows(2));
        close_error_dialogs();
    }
    void TearDown() override
    {
        g_clear_object(&held);
        // Nothing may be left of the window that a new one would trip over.
        if (b.window != nullptr)
            gtk_widget_destroy(GTK_WIDGET(b.window));
        // Whatever a failing case opened stays out of the next one.
        g_autoptr(GList) toplevels = gtk_window_list_toplevels();
        for (GList *l = toplevels; l != nullptr; l = l->next)
            if (gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL)
                gtk_widget_destroy(GTK_WIDGET(l->data));
        pump_for(50);
    }
};

TEST_F(WindowGone, TeardownClearsEverythingTheWindowOwned)
{
    // A refresh pending and a listing in flight when it goes.
    folder.file("c.txt", "c");
    ASSERT_TRUE(pump_until([] { return b.refresh_source != 0; }));
    close_main_window();

    EXPECT_EQ(b.window, nullptr);
    EXPECT_EQ(b.list_view, nullptr);
    EXPECT_EQ(b.grid_view, nullptr);
    EXPECT_EQ(b.view_stack, nullptr);
    EXPECT_EQ(b.places_box, nullptr);
    EXPECT_EQ(b.location_entry, nullptr);
    EXPECT_EQ(b.status_label, nullptr);
    EXPECT_EQ(b.back_button, nullptr);
    EXPECT_EQ(b.forward_button, nullptr);
    EXPECT_EQ(b.store, nullptr);
    EXPECT_EQ(b.icons, nullptr);
    EXPECT_EQ(b.pins, nullptr);
    EXPECT_EQ(b.grid_pixbuf, nullptr);
    EXPECT_EQ(b.grid_text, nullptr);
    EXPECT_EQ(b.list_pixbuf, nullptr);
    EXPECT_EQ(b.list_name_text, nullptr);
    EXPECT_EQ(b.list_size_text, nullptr);
    EXPECT_EQ(b.list_modified_text, nullptr);
    EXPECT_EQ(b.current, nullptr);
    EXPECT_EQ(b.monitor, nullptr);
    EXPECT_EQ(b.load_cancellable, nullptr);
    EXPECT_EQ(b.refresh_source, 0u);
    EXPECT_EQ(b.history, nullptr);
    expect_nothing_after(600);

    // A later launch on the same folder builds a window that starts afresh.
    ensure_window(folder.path.c_str());
    ASSERT_TRUE(wait_rows(3));
    EXPECT_EQ(b.history->len, 1u);
    EXPECT_EQ(b.history_index, 0u);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(b.back_button)));
    EXPECT_STREQ(gtk_entry_get_text(b.location_entry), folder.path.c_str());
}

// Rename and new-folder dialogs answer and return with the operation in
// flight; the window closes before it reports back.
struct NameCase {
    const char *renamed; // null for a new folder
    const char *typed;
    bool succeeds;
};

class NameInFlight : public WindowGone, public testing::WithParamInterface<NameCase> {};

TEST_P(NameInFlight, CompletionDoesNothing)
{
    const NameCase &c = GetParam();
    static const char *typed;
    typed = c.typed;
    g_timeout_add(50, [](gpointer) -> gboolean {
        g_autoptr(GList) toplevels = gtk_window_list_toplevels();
        for (GList *l = toplevels; l != nullptr; l = l->next) {
            if (!GTK_IS_DIALOG(l->data) || GTK_IS_MESSAGE_DIALOG(l->data) ||
                !gtk_widget_get_visible(GTK_WIDGET(l->data)))
                continue;
            GtkWidget *area = gtk_dialog_get_content_area(GTK_DIALOG(l->data));
            g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(area));
            for (GList *c = children; c != nullptr; c = c->next)
                if (GTK_IS_ENTRY(c->data))
                    gtk_entry_set_text(GTK_ENTRY(c->data), typed);
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }, nullptr);
    g_autoptr(GFile) file =
        c.renamed != nullptr ? g_file_new_for_path((folder / c.renamed).c_str()) : nullptr;
    name_dialog(file);
    close_main_window();
    expect_nothing_after();

    bool exists = g_file_test((folder / c.typed).c_str(), G_FILE_TEST_EXISTS);
    EXPECT_TRUE(exists);
    if (c.renamed != nullptr && c.succeeds) {
        EXPECT_FALSE(g_file_test((folder / c.renamed).c_str(), G_FILE_TEST_EXISTS));
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, NameInFlight,
                         testing::Values(NameCase{"a.txt", "renamed.txt", true},
                                         NameCase{"a.txt", "b.txt", false},
                                         NameCase{nullptr, "new folder", true},
                                         NameCase{nullptr, "b.txt", false}),
                         [](const testing::TestParamInfo<NameCase> &info) {
                             std::string name = info.param.renamed != nullptr ? "Rename" : "NewFolder";
                             return name + (info.param.succeeds ? "Succeeds" : "Fails");
                         });

// Mounting a volume from the sidebar, and unmounting the medium shown.
class MediumInFlight : public WindowGone, public testing::WithParamInterface<bool> {};

TEST_P(MediumInFlight, MountCompletionDoesNothing)
{
    g_autoptr(GFile) root = g_file_new_for_path(folder.path.c_str());
    auto *volume = SLOW_VOLUME(g_object_new(slow_volume_get_type(), nullptr));
    volume->mount_root = G_FILE(g_object_ref(root));
    auto *monitor = SLOW_MONITOR(g_object_new(slow_monitor_get_type(), nullptr));
    monitor->volumes = g_list_append(nullptr, volume);
    places_changed(G_VOLUME_MONITOR(monitor), nullptr, nullptr);

    GtkWidget *row = place_buttons("Slow Volume").first;
    ASSERT_NE(row, nullptr);
    gtk_button_clicked(GTK_BUTTON(row));
    ASSERT_TRUE(pump_until([] { return held != nullptr; }));
    close_main_window();
    finish_held(GetParam());
    expect_nothing_after();
    g_object_unref(monitor);
}

TEST_P(MediumInFlight, UnmountCompletionDoesNothing)
{
    g_autoptr(GFile) root = g_file_new_for_path(folder.path.c_str());
    auto *monitor = SLOW_MONITOR(g_object_new(slow_monitor_get_type(), nullptr));
    monitor->mounts = g_list_append(nullptr, new_mount(root));
    places_changed(G_VOLUME_MONITOR(monitor), nullptr, nullptr);

    // The medium holds the folder shown, so a finished unmount would go home.
    GtkWidget *eject = place_buttons("Slow Medium").second;
    ASSERT_NE(eject, nullptr);
    gtk_button_clicked(GTK_BUTTON(eject));
    ASSERT_TRUE(pump_until([] { return held != nullptr; }));
    close_main_window();
    finish_held(GetParam());
    expect_nothing_after();
    g_object_unref(monitor);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, MediumInFlight, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Succeeds" : "Fails");
                         });

TEST_F(WindowGone, PropertiesArrivingLateOpenNothing)
{
    g_autoptr(GFile) file = g_file_new_for_path((folder / "a.txt").c_str());
    show_properties(file);
    close_main_window();
    expect_nothing_after();
}

TEST_F(WindowGone, FailedLaunchArrivingLateReportsNothing)
{
    // Nothing on this system opens arbitrary bytes.
    folder.file("data.korvane-unknown", std::string("\x00\x01\x02\x03", 4));
    ASSERT_TRUE(wait_rows(3));
    auto names = listed_names();
    auto at = std::find(names.begin(), names.end(), "data.korvane-unknown");
    ASSERT_NE(at, names.end());
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(static_cast<int>(at - names.begin()), -1);
    grid_activated(b.grid_view, path, nullptr);
    close_main_window();
    expect_nothing_after();
}

// The user closes the window while files are still being copied: the
// progress dialog lets the close through once its grab is released.
TEST_F(WindowGone, TransferFinishingLateTouchesNothing)
{
    TempDir sources("sources");
    GPtrArray *files = g_ptr_array_new_with_free_func(g_object_unref);
    for (int i = 0; i < 1500; i++) {
        std::string name = "s-" + std::to_string(i);
        sources.file(name, std::string(4096, 'x'));
        g_ptr_array_add(files, g_file_new_for_path((sources / name).c_str()));
    }
    start_transfer(files, TRANSFER_COPY);
    g_ptr_array_unref(files);
    GtkWidget *dialog = transfer_dialog();
    ASSERT_NE(dialog, nullptr);
    gtk_grab_remove(dialog);
    close_main_window();
    EXPECT_EQ(transfer_dialog(), nullptr);
    expect_nothing_after(1500);
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
