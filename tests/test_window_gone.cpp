// The process outliving its window: work still in flight when the window
// closes finishes without touching what the window owned, opens nothing, and
// the next window starts afresh.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "browse/listing.h"
#include "browse/views.h"
#include "fixture.h"
#include "widgets/lazy_list.h"
#include "fixture_views.h"
#include "ops/clipboard.h"
#include "ops/name_dialog.h"
#include "ops/properties.h"
#include "ops/transfer.h"
#include "places/sidebar.h"

// A volume and a mount whose mount and unmount finish only when the test says.
struct SlowMount {
    GObject parent;
    GFile *root;
    gboolean ejects;
};
struct SlowMountClass {
    GObjectClass parent_class;
};
struct SlowVolume {
    GObject parent;
    // Null until mount_fn has run. The volume holds the sole lasting reference that this file
    // keeps to it.
    GMount *mount;
    // Where the mount made by mount_fn is rooted. It has to be set before anything mounts the
    // volume, since new_mount takes a reference to it.
    GFile *mount_root;
};
struct SlowVolumeClass {
    GObjectClass parent_class;
};
struct SlowMonitor {
    GVolumeMonitor parent;
    // Both lists own their nodes and one reference per element; finalize frees the two together.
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
// The interface initialisers are declared ahead of the type macros because G_IMPLEMENT_INTERFACE
// names them inside the generated registration code.
void slow_mount_iface_init(GMountIface *iface);
void slow_volume_iface_init(GVolumeIface *iface);

// Besides slow_mount_get_type, the macro generates slow_mount_parent_class, which finalize needs
// in order to chain up.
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

// Answers the operation with success or a busy error. GTask may put the callback off to a later
// turn of the main loop, so callers pump afterwards to let it run.
void finish_held(bool succeed)
{
    // A failed assertion returns from this helper only, not from the calling test, and it needs a
    // function returning void.
    ASSERT_NE(held, nullptr);
    if (succeed)
        g_task_return_boolean(held, TRUE);
    else
        g_task_return_new_error(held, G_IO_ERROR, G_IO_ERROR_BUSY, "The medium is busy");
    // GTask keeps itself alive until its callback has run, so this drops only our reference. The
    // null left behind lets a later wait for `held` see only a new operation.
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
    iface->can_eject = [](GMount *self) { return SLOW_MOUNT(self)->ejects; };
    // Held, like a real one waiting on its medium, whatever the cancellable says.
    auto hold = [](GMount *self, GMountUnmountFlags, GMountOperation *, GCancellable *,
                   GAsyncReadyCallback callback, gpointer data) {
        held = g_task_new(self, nullptr, callback, data);
    };
    auto finish = [](GMount *, GAsyncResult *result, GError **error) {
        return g_task_propagate_boolean(G_TASK(result), error);
    };
    iface->unmount_with_operation = hold;
    iface->unmount_with_operation_finish = finish;
    iface->eject_with_operation = hold;
    iface->eject_with_operation_finish = finish;
}

GMount *new_mount(GFile *root, gboolean ejects = FALSE)
{
    auto *mount = SLOW_MOUNT(g_object_new(slow_mount_get_type(), nullptr));
    mount->root = G_FILE(g_object_ref(root));
    mount->ejects = ejects;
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
    // Null before the first mount, which is why the reference is taken only behind the check:
    // g_object_ref does not accept null.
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
        // g_set_object took a reference of its own, so the one from new_mount is surplus: the
        // count goes from 1 to 2 and back to 1, leaving the volume as sole owner.
        g_object_unref(volume->mount);
        // Like the unmount, the task is kept without the caller's cancellable and waits for
        // `finish_held`.
        held = g_task_new(self, nullptr, callback, data);
    };
    iface->mount_finish = [](GVolume *, GAsyncResult *result, GError **error) {
        return g_task_propagate_boolean(G_TASK(result), error);
    };
}

// Gives the caller a new list with a fresh reference to each element, as GVolumeMonitor's getters
// promise. Callers can then free list and elements without disturbing the monitor's own. An empty
// list copies to null.
GList *copy_objects(GList *list)
{
    // The unary plus turns the lambda into a plain function pointer, which reinterpret_cast needs.
    // The const has to be cast away because taking a reference changes the object.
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
        // The pins' list holds no mounts.
        if (LAZY_IS_LIST(r->data))
            continue;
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
    // Counts visible windows of the toplevel type only, so popups such as menus and tooltips are
    // left out.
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
//
// The window's cancellable is watched as it goes: it is finalized once every
// completion that took a reference to it has run.
GCancellable *closed_window_cancellable = nullptr;

void close_main_window()
{
    ASSERT_NE(b.window, nullptr);
    closed_window_cancellable = b.window_cancellable;
    g_object_add_weak_pointer(G_OBJECT(closed_window_cancellable),
                              reinterpret_cast<gpointer *>(&closed_window_cancellable));
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(b.window))));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    ASSERT_EQ(b.window, nullptr);
}

void run_ready()
{
    for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
}

// Waits until the closed window's completions have all run, then through one
// more call on GIO's worker threads, behind anything a completion that took
// no reference is still waiting for.
void settle()
{
    ASSERT_TRUE(pump_until([] { return closed_window_cancellable == nullptr; }, 120000))
        << "a completion of the closed window never ran";
    g_autoptr(GFile) root = g_file_new_for_path("/");
    bool answered = false;
    g_file_query_info_async(
        root, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE, G_PRIORITY_LOW, nullptr,
        [](GObject *source, GAsyncResult *result, gpointer done) {
            g_autoptr(GFileInfo) info = g_file_query_info_finish(G_FILE(source), result, nullptr);
            *static_cast<bool *>(done) = true;
        },
        &answered);
    ASSERT_TRUE(pump_until([&] { return answered; }));
    run_ready();
}

// Nothing on screen but the window built since, if one was.
void expect_nothing_shown()
{
    settle();
    EXPECT_EQ(shown_windows(), b.window != nullptr ? 1 : 0);
}

class WindowGone : public testing::Test {
protected:
    // Built anew for every test and removed only after TearDown, so the folder outlasts the window
    // showing it.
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
        if (closed_window_cancellable != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(closed_window_cancellable),
                                         reinterpret_cast<gpointer *>(&closed_window_cancellable));
        closed_window_cancellable = nullptr;
        g_clear_object(&held);
        // Nothing may be left of the window that a new one would trip over.
        if (b.window != nullptr)
            gtk_widget_destroy(GTK_WIDGET(b.window));
        // Whatever a failing case opened stays out of the next one.
        g_autoptr(GList) toplevels = gtk_window_list_toplevels();
        for (GList *l = toplevels; l != nullptr; l = l->next)
            if (gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL)
                gtk_widget_destroy(GTK_WIDGET(l->data));
        run_ready();
    }
};

TEST_F(WindowGone, TeardownClearsEverythingTheWindowOwned)
{
    // A refresh pending and a listing in flight when it goes.
    folder.file("c.txt", "c");
    ASSERT_TRUE(pump_until([] { return b.refresh_source != 0; }));
    close_main_window();

    EXPECT_EQ(b.window, nullptr);
    EXPECT_EQ(b.window_cancellable, nullptr);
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
    expect_nothing_shown();

    // A later launch on the same folder builds a window that starts afresh.
    ensure_window(folder.path.c_str());
    ASSERT_TRUE(wait_rows(3));
    EXPECT_EQ(b.history->len, 1u);
    EXPECT_EQ(b.history_index, 0u);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(b.back_button)));
    EXPECT_STREQ(gtk_entry_get_text(b.location_entry), folder.path.c_str());
}

// Rename and new-folder dialogs answer and return with the operation in
// flight; the window closes before it reports back, and a new one may have
// opened by then, which is not the window the operation was started from.
struct NameCase {
    const char *renamed; // null for a new folder
    const char *typed;
    bool succeeds;
    bool reopened;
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
            for (GList *child = children; child != nullptr; child = child->next)
                if (GTK_IS_ENTRY(child->data))
                    gtk_entry_set_text(GTK_ENTRY(child->data), typed);
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }, nullptr);
    g_autoptr(GFile) file =
        c.renamed != nullptr ? g_file_new_for_path((folder / c.renamed).c_str()) : nullptr;
    name_dialog(file);
    close_main_window();
    if (c.reopened)
        ensure_window(folder.path.c_str());
    expect_nothing_shown();

    bool exists = g_file_test((folder / c.typed).c_str(), G_FILE_TEST_EXISTS);
    EXPECT_TRUE(exists);
    if (c.renamed != nullptr && c.succeeds) {
        EXPECT_FALSE(g_file_test((folder / c.renamed).c_str(), G_FILE_TEST_EXISTS));
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, NameInFlight,
                         testing::Values(NameCase{"a.txt", "renamed.txt", true, false},
                                         NameCase{"a.txt", "b.txt", false, false},
                                         NameCase{nullptr, "new folder", true, false},
                                         NameCase{nullptr, "b.txt", false, false},
                                         NameCase{"a.txt", "renamed.txt", true, true},
                                         NameCase{"a.txt", "b.txt", false, true},
                                         NameCase{nullptr, "b.txt", false, true}),
                         [](const testing::TestParamInfo<NameCase> &param) {
                             const NameCase &c = param.param;
                             std::string name = c.renamed != nullptr ? "Rename" : "NewFolder";
                             name += c.succeeds ? "Succeeds" : "Fails";
                             return name + (c.reopened ? "WithANewWindowOpen" : "");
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
    expect_nothing_shown();
    g_object_unref(monitor);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, MediumInFlight, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &param) {
                             return std::string(param.param ? "Succeeds" : "Fails");
                         });

// Letting go of the medium shown, by unmounting or ejecting it.
struct DetachCase {
    gboolean ejects;
    bool succeeds;
};

class DetachInFlight : public WindowGone, public testing::WithParamInterface<DetachCase> {};

TEST_P(DetachInFlight, CompletionDoesNothing)
{
    g_autoptr(GFile) root = g_file_new_for_path(folder.path.c_str());
    auto *monitor = SLOW_MONITOR(g_object_new(slow_monitor_get_type(), nullptr));
    monitor->mounts = g_list_append(nullptr, new_mount(root, GetParam().ejects));
    places_changed(G_VOLUME_MONITOR(monitor), nullptr, nullptr);

    // The medium holds the folder shown, so a finished detach would go home.
    GtkWidget *eject = place_buttons("Slow Medium").second;
    ASSERT_NE(eject, nullptr);
    gtk_button_clicked(GTK_BUTTON(eject));
    ASSERT_TRUE(pump_until([] { return held != nullptr; }));
    close_main_window();
    finish_held(GetParam().succeeds);
    expect_nothing_shown();
    g_object_unref(monitor);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, DetachInFlight,
                         testing::Values(DetachCase{FALSE, true}, DetachCase{FALSE, false},
                                         DetachCase{TRUE, true}, DetachCase{TRUE, false}),
                         [](const testing::TestParamInfo<DetachCase> &param) {
                             return std::string(param.param.ejects ? "Eject" : "Unmount") +
                                    (param.param.succeeds ? "Succeeds" : "Fails");
                         });

TEST_F(WindowGone, PropertiesArrivingLateOpenNothing)
{
    g_autoptr(GFile) file = g_file_new_for_path((folder / "a.txt").c_str());
    show_properties(file);
    close_main_window();
    expect_nothing_shown();
}

// Apply in the Properties dialog, then the window closes before the mode is
// written: the change the user asked for is still made, and a file replaced
// meanwhile is left alone with nobody told.
class ModeChangeInFlight : public WindowGone, public testing::WithParamInterface<bool> {};

TEST_P(ModeChangeInFlight, ChangeIsMadeAndNothingShown)
{
    bool replaced = GetParam();
    folder.file("tool.sh", "#!/bin/sh\n");
    std::string path = folder / "tool.sh";
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    show_properties(file);
    ASSERT_TRUE(pump_until([] { return properties_dialogs().size() == 1; }));
    GtkWidget *dialog = properties_dialogs()[0];
    GtkWidget *area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GtkWidget *check = nullptr;
    for (GtkWidget *child : children(area))
        if (GTK_IS_CHECK_BUTTON(child))
            check = child;
    ASSERT_NE(check, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
    if (replaced) {
        ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_APPLY);
    close_main_window();
    expect_nothing_shown();

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, replaced ? 0700u : 0755u) << std::oct << st.st_mode;
    EXPECT_EQ(S_ISDIR(st.st_mode), replaced);
}

INSTANTIATE_TEST_SUITE_P(Files, ModeChangeInFlight, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &param) {
                             return std::string(param.param ? "ReplacedByAFolder" : "Regular");
                         });

// A paste whose files the clipboard hands over only after the window went:
// another program owns the clipboard, so the answer comes through the display.
TEST_F(WindowGone, PasteArrivingLateStartsNothing)
{
    TempDir other("other");
    other.file("pasted.txt", "p");
    other.file("payload", "copy\n" + uri_of(other / "pasted.txt"));
    GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GdkAtom copied_files = gdk_atom_intern_static_string("x-special/gnome-copied-files");
    g_autoptr(GError) error = nullptr;
    g_autoptr(GSubprocess) owner = g_subprocess_new(
        G_SUBPROCESS_FLAGS_STDERR_SILENCE, &error, "xclip", "-quiet", "-selection", "clipboard",
        "-t", "x-special/gnome-copied-files", "-i", (other / "payload").c_str(), nullptr);
    ASSERT_NE(owner, nullptr) << error->message;
    ASSERT_TRUE(pump_until([&] {
        GtkSelectionData *data = gtk_clipboard_wait_for_contents(clipboard, copied_files);
        bool owned = data != nullptr && gtk_selection_data_get_length(data) > 0;
        if (data != nullptr)
            gtk_selection_data_free(data);
        return owned;
    })) << "xclip does not own the clipboard";

    request_paste();
    close_main_window();
    // Asked after the paste, so answered after it.
    if (GtkSelectionData *data = gtk_clipboard_wait_for_contents(clipboard, copied_files))
        gtk_selection_data_free(data);
    expect_nothing_shown();
    EXPECT_EQ(transfer_dialog(), nullptr);
    EXPECT_FALSE(exists(folder / "pasted.txt"));
    g_subprocess_force_exit(owner);
    g_subprocess_wait(owner, nullptr, nullptr);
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
    expect_nothing_shown();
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
    expect_nothing_shown();
    // The item in hand was finished and no other begun.
    int copied = 0;
    for (int i = 0; i < 1500; i++)
        copied += exists(folder / ("s-" + std::to_string(i))) ? 1 : 0;
    EXPECT_LT(copied, 1500);
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
