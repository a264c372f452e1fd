#include "places/sidebar.h"

#include <glib/gi18n.h>

#include <string.h>

#include <initializer_list>

#include "core/browser_state.h"
#include "browse/listing.h"
#include "browse/views.h"
#include "places/pins.h"
#include "widgets/lazy_list.h"

namespace {

// The target is a volume or a file. A volume's own icon wins even while it is mounted, and the
// mount's icon serves a mount without a volume. The cast to a file is valid only once the volume
// test has failed. The caller owns the returned icon.
GIcon *place_icon(gpointer target, GMount *mount)
{
    if (G_IS_VOLUME(target))
        return g_volume_get_icon(G_VOLUME(target));
    if (mount != nullptr)
        return g_mount_get_icon(mount);
    auto *file = G_FILE(target);
    if (g_file_has_uri_scheme(file, "trash"))
        return g_themed_icon_new("user-trash");
    g_autofree char *path = g_file_get_path(file);
    const char *special = special_folder_icon(path);
    return g_themed_icon_new(special != nullptr ? special : "folder");
}

// The format names the volume or mount, whose name fills it in.
void report(const char *format, const char *name, const GError *error)
{
    // The mount operation has already told the user.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED))
        return;
    g_autofree char *shown = isolate(name);
    g_autofree char *title = g_strdup_printf(format, shown);
    show_error(title, error->message);
}

void open_home()
{
    g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
    load(home, TRUE);
}

void open_root(GMount *mount)
{
    g_autoptr(GFile) root = g_mount_get_root(mount);
    load(root, TRUE);
}

char *pin_label(GFile *pin)
{
    g_autofree char *base = g_file_get_basename(pin);
    if (base == nullptr)
        return g_file_get_parse_name(pin);
    return g_filename_display_name(base);
}

void volume_done(GObject *volume, GAsyncResult *result, gpointer window)
{
    g_autoptr(GCancellable) window_cancellable = G_CANCELLABLE(window);
    g_autoptr(GError) error = nullptr;
    gboolean mounted = g_volume_mount_finish(G_VOLUME(volume), result, &error);
    // The window closed while the volume was mounting.
    if (g_cancellable_is_cancelled(window_cancellable))
        return;
    if (!mounted) {
        g_autofree char *name = g_volume_get_name(G_VOLUME(volume));
        /* Translators: title of an error dialog; %s is the name of a volume. */
        report(_("Could not mount \u201c%s\u201d"), name, error);
        return;
    }
    g_autoptr(GMount) mount = g_volume_get_mount(G_VOLUME(volume));
    if (mount != nullptr)
        open_root(mount);
}

// A pinned row whose folder is gone stays, to be removed or to come back,
// but looks and reads as gone.
void show_gone(GtkWidget *button, bool gone)
{
    /* Translators: tooltip and screen-reader description of a pinned folder that was moved or
       deleted outside this window. */
    const char *text = gone ? _("This folder no longer exists") : nullptr;
    gtk_widget_set_sensitive(gtk_bin_get_child(GTK_BIN(button)), !gone);
    gtk_widget_set_tooltip_text(button, text);
    atk_object_set_description(gtk_widget_get_accessible(button), text != nullptr ? text : "");
}

struct PinLookup {
    GtkWidget *button; // weak: null once the row is gone
    bool open;         // the user clicked it, rather than the row being drawn
    GCancellable *window;
};

void pin_looked_up(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *lookup = static_cast<PinLookup *>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFileInfo) info = g_file_query_info_finish(G_FILE(source), result, &error);
    bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
    if (!g_cancellable_is_cancelled(lookup->window) &&
        !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        if (lookup->button != nullptr)
            show_gone(lookup->button, gone);
        if (lookup->open && gone) {
            // Loading it would leave the window on a folder that is not there.
            g_autofree char *label = pin_label(G_FILE(source));
            g_autofree char *name = isolate(label);
            /* Translators: status line: a folder shown, or a pinned one clicked, was moved or
               deleted; %s is its name. */
            g_autofree char *note =
                g_strdup_printf(_("The folder \u201c%s\u201d no longer exists."), name);
            gtk_label_set_text(b.status_label, note);
            gtk_widget_show(GTK_WIDGET(b.status_label));
        } else if (lookup->open) {
            // Anything but "not there" (not mounted, no permission) is the listing's to tell.
            load(G_FILE(source), TRUE);
        }
    }
    if (lookup->button != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(lookup->button),
                                     reinterpret_cast<gpointer *>(&lookup->button));
    g_object_unref(lookup->window);
    delete lookup;
}

void look_up_pin(GtkWidget *button, GFile *pin, bool open)
{
    auto *lookup = new PinLookup{button, open, window_ref()};
    g_object_add_weak_pointer(G_OBJECT(button), reinterpret_cast<gpointer *>(&lookup->button));
    GCancellable *cancellable = nullptr;
    if (!open) {
        // A row that goes stops asking; a click is answered even after a rebuild.
        cancellable = g_cancellable_new();
        g_object_set_data_full(G_OBJECT(button), "lookup", cancellable, [](gpointer c) {
            g_cancellable_cancel(G_CANCELLABLE(c));
            g_object_unref(c);
        });
    }
    g_file_query_info_async(pin, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE,
                            open ? G_PRIORITY_DEFAULT : G_PRIORITY_LOW, cancellable, pin_looked_up,
                            lookup);
}

void pin_open(GtkButton *button, gpointer pin)
{
    look_up_pin(GTK_WIDGET(button), G_FILE(pin), true);
}

void place_open(GtkButton *, gpointer target)
{
    if (G_IS_FILE(target)) {
        load(G_FILE(target), TRUE);
        return;
    }
    auto *volume = G_VOLUME(target);
    g_autoptr(GMount) mount = g_volume_get_mount(volume);
    if (mount != nullptr) {
        open_root(mount);
        return;
    }
    // Password and question dialogs sit on the main window. The mount is only
    // there to be shown, so it stops with the window.
    g_autoptr(GMountOperation) operation = gtk_mount_operation_new(GTK_WINDOW(b.window));
    g_volume_mount(volume, G_MOUNT_MOUNT_NONE, operation, b.window_cancellable, volume_done,
                   window_ref());
}

// Whether the keyboard focus is on a sidebar row, which a rebuild destroys,
// or already lost.
bool focus_in_places()
{
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(b.window));
    return focus == nullptr || gtk_widget_is_ancestor(focus, GTK_WIDGET(b.places_box));
}

void detached(GMount *medium, bool ejecting, gboolean done, const GError *error,
              GCancellable *window_cancellable)
{
    if (g_cancellable_is_cancelled(window_cancellable))
        return;
    if (!done) {
        g_autofree char *name = g_mount_get_name(medium);
        /* Translators: titles of error dialogs; %s is the name of a medium or a mount. */
        report(ejecting ? _("Could not eject \u201c%s\u201d")
                        : _("Could not unmount \u201c%s\u201d"),
               name, error);
        return;
    }
    // The medium's row is going; the files shown are what is left to work on.
    if (focus_in_places())
        focus_view();
    // The volume monitor's signals rebuild the sidebar; only the view may need to move.
    g_autoptr(GFile) root = g_mount_get_root(medium);
    if (b.current != nullptr &&
        (g_file_equal(b.current, root) || g_file_has_prefix(b.current, root)))
        open_home();
}

void ejected(GObject *mount, GAsyncResult *result, gpointer window)
{
    g_autoptr(GCancellable) window_cancellable = G_CANCELLABLE(window);
    g_autoptr(GError) error = nullptr;
    gboolean done = g_mount_eject_with_operation_finish(G_MOUNT(mount), result, &error);
    detached(G_MOUNT(mount), true, done, error, window_cancellable);
}

void unmounted(GObject *mount, GAsyncResult *result, gpointer window)
{
    g_autoptr(GCancellable) window_cancellable = G_CANCELLABLE(window);
    g_autoptr(GError) error = nullptr;
    gboolean done = g_mount_unmount_with_operation_finish(G_MOUNT(mount), result, &error);
    detached(G_MOUNT(mount), false, done, error, window_cancellable);
}

// The medium is let go even when the window closes meanwhile: the user asked
// for that, not for the window.
void detach(GtkButton *, gpointer mount)
{
    auto *medium = G_MOUNT(mount);
    g_autoptr(GMountOperation) operation = gtk_mount_operation_new(GTK_WINDOW(b.window));
    if (g_mount_can_eject(medium))
        g_mount_eject_with_operation(medium, G_MOUNT_UNMOUNT_NONE, operation, nullptr, ejected,
                                     window_ref());
    else
        g_mount_unmount_with_operation(medium, G_MOUNT_UNMOUNT_NONE, operation, nullptr, unmounted,
                                       window_ref());
}

GtkWidget *bookmark_menu(gpointer pin)
{
    GtkWidget *menu = gtk_menu_new();
    /* Translators: menu item of a pinned folder in the sidebar; "Bookmark" as in the file chooser's
       bookmarks. */
    GtkWidget *item = gtk_menu_item_new_with_label(_("Remove Bookmark"));
    // The menu may outlive the row when the sidebar is rebuilt while it is open.
    g_object_set_data_full(G_OBJECT(item), "folder", g_object_ref(pin), g_object_unref);
    g_signal_connect(item, "activate", G_CALLBACK(remove_pin), pin);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    // This signal follows the item's "activate", so the item and its folder reference still exist
    // while remove_pin runs. It also comes when the menu is dismissed, so a menu is not left
    // behind.
    g_signal_connect_swapped(menu, "selection-done", G_CALLBACK(gtk_widget_destroy), menu);
    gtk_widget_show_all(menu);
    return menu;
}

// Returning FALSE for other presses lets the button handle them, which keeps left clicks and drags
// working.
gboolean bookmark_context(GtkWidget *, GdkEventButton *event, gpointer pin)
{
    if (event->type != GDK_BUTTON_PRESS || event->button != 3)
        return FALSE;
    gtk_menu_popup_at_pointer(GTK_MENU(bookmark_menu(pin)), reinterpret_cast<GdkEvent *>(event));
    return TRUE;
}

// Shift+F10 or the Menu key on a pinned row: its menu, below the row.
gboolean bookmark_context_key(GtkWidget *button, gpointer pin)
{
    GtkWidget *menu = bookmark_menu(pin);
    gtk_menu_popup_at_widget(GTK_MENU(menu), button, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                             nullptr);
    gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), FALSE);
    return TRUE;
}

// The drop ends in add_pins, which moves an equal entry instead of adding a second one; that is
// how dragging a pinned row reorders the list.
void pinned_drag_data(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint,
                      gpointer pin)
{
    g_autofree char *uri = g_file_get_uri(G_FILE(pin));
    char *uris[] = {uri, nullptr};
    gtk_selection_data_set_uris(data, uris);
}

GtkWidget *place_row(const char *label, gpointer target, GMount *mount, gboolean pinned)
{
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget *button = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    GtkWidget *content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 7);
    g_autoptr(GIcon) icon = place_icon(target, mount);
    if (icon != nullptr)
        gtk_box_pack_start(GTK_BOX(content), gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_MENU),
                           FALSE, FALSE, 0);
    GtkWidget *text = gtk_label_new(label);
    gtk_label_set_xalign(GTK_LABEL(text), 0.0);
    gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(content), text, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(button), content);

    // The handlers get the target as a plain pointer; the button keeps it alive.
    g_object_set_data_full(G_OBJECT(button), "target", g_object_ref(target), g_object_unref);
    g_signal_connect(button, "clicked", G_CALLBACK(pinned ? pin_open : place_open), target);
    gtk_box_pack_start(GTK_BOX(row), button, TRUE, TRUE, 0);

    if (mount != nullptr && (g_mount_can_eject(mount) || g_mount_can_unmount(mount))) {
        GtkWidget *eject = gtk_button_new_from_icon_name("media-eject-symbolic",
                                                         GTK_ICON_SIZE_BUTTON);
        gtk_button_set_relief(GTK_BUTTON(eject), GTK_RELIEF_NONE);
        /* Translators: tooltip of a drive's button in the sidebar; both are commands (verbs). */
        bool ejects = g_mount_can_eject(mount);
        gtk_widget_set_tooltip_text(eject, ejects ? _("Eject") : _("Unmount"));
        // Beside several media, "Eject" alone would not say which one.
        /* Translators: what a screen reader calls a drive's button; %s is the drive's name. */
        g_autofree char *name = g_strdup_printf(ejects ? _("Eject %s") : _("Unmount %s"), label);
        set_accessible_name(eject, name);
        g_object_set_data_full(G_OBJECT(eject), "mount", g_object_ref(mount), g_object_unref);
        g_signal_connect(eject, "clicked", G_CALLBACK(detach), mount);
        gtk_box_pack_end(GTK_BOX(row), eject, FALSE, FALSE, 0);
    }

    if (pinned) {
        gtk_drag_source_set(button, GDK_BUTTON1_MASK, pin_targets, 1, GDK_ACTION_COPY);
        gtk_drag_source_set_icon_name(button, "folder");
        g_signal_connect(button, "drag-data-get", G_CALLBACK(pinned_drag_data), target);
        g_signal_connect(button, "button-press-event", G_CALLBACK(bookmark_context), target);
        g_signal_connect(button, "popup-menu", G_CALLBACK(bookmark_context_key), target);
        look_up_pin(button, G_FILE(target), false);
    }
    return row;
}

GtkWidget *add_place(const char *label, gpointer target, GMount *mount, gboolean pinned)
{
    GtkWidget *row = place_row(label, target, mount, pinned);
    gtk_box_pack_start(b.places_box, row, FALSE, FALSE, 0);
    return row;
}

// Made as it scrolls into view, so that any number of pins costs a screenful.
GtkWidget *pinned_row(LazyList *, guint index, gpointer)
{
    // The list and the pins change together; this only guards a stray index.
    if (index >= b.pins->len)
        return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    auto *uri = static_cast<const char *>(g_ptr_array_index(b.pins, index));
    g_autoptr(GFile) pin = g_file_new_for_uri(uri);
    g_autofree char *label = pin_label(pin);
    return place_row(label, pin, nullptr, TRUE);
}

void add_pinned_places()
{
    GtkWidget *list = lazy_list_new(pinned_row, nullptr, nullptr);
    lazy_list_set_spacing(LAZY_LIST(list), gtk_box_get_spacing(b.places_box));
    gtk_box_pack_start(b.places_box, list, FALSE, FALSE, 0);
    lazy_list_set_count(LAZY_LIST(list), b.pins->len);
    // With no pins it would add a second spacing between Home and Trash.
    gtk_widget_set_no_show_all(list, TRUE);
    gtk_widget_set_visible(list, b.pins->len > 0);
}

// Past this a translation is taken to be broken, and is cut like a long pin.
constexpr int widest_sidebar = 320;

// The sidebar's own words are read whole in every language: it is at least as
// wide as the longest fixed row, and the divider stops there.
void fit_fixed_rows()
{
    if (b.places_box == nullptr)
        return;
    int widest = 0;
    g_autoptr(GList) rows = gtk_container_get_children(GTK_CONTAINER(b.places_box));
    for (GList *l = rows; l != nullptr; l = l->next) {
        if (g_object_get_data(G_OBJECT(l->data), "fixed") == nullptr)
            continue;
        int natural = 0;
        gtk_widget_get_preferred_width(GTK_WIDGET(l->data), nullptr, &natural);
        widest = MAX(widest, natural);
    }
    GtkWidget *scroller =
        gtk_widget_get_ancestor(GTK_WIDGET(b.places_box), GTK_TYPE_SCROLLED_WINDOW);
    if (scroller != nullptr)
        gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scroller),
                                                  MIN(widest, widest_sidebar));
}

void add_fixed_place(const char *label, GFile *target)
{
    GtkWidget *row = add_place(label, target, nullptr, FALSE);
    g_object_set_data(G_OBJECT(row), "fixed", GINT_TO_POINTER(TRUE));
    // A new font or theme measures the words anew.
    g_signal_connect(row, "style-updated",
                     G_CALLBACK(+[](GtkWidget *, gpointer) { fit_fixed_rows(); }), nullptr);
}

} // namespace

void places_changed(GVolumeMonitor *monitor, gpointer, gpointer)
{
    g_autoptr(GList) rows = gtk_container_get_children(GTK_CONTAINER(b.places_box));
    for (GList *l = rows; l != nullptr; l = l->next)
        gtk_widget_destroy(GTK_WIDGET(l->data));

    g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
    /* Translators: the user's home folder, as the sidebar names it. */
    add_fixed_place(_("Home"), home);
    add_pinned_places();
    g_autoptr(GFile) trash = g_file_new_for_uri("trash:///");
    /* Translators: the place of deleted files, as the sidebar names it. */
    add_fixed_place(_("Trash"), trash);

    const char *downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads != nullptr && strcmp(downloads, g_get_home_dir()) != 0) {
        g_autoptr(GFile) folder = g_file_new_for_path(downloads);
        add_fixed_place(_("Downloads"), folder);
    }

    GList *volumes = g_volume_monitor_get_volumes(monitor);
    for (GList *l = volumes; l != nullptr; l = l->next) {
        auto *volume = G_VOLUME(l->data);
        g_autoptr(GMount) mount = g_volume_get_mount(volume);
        g_autofree char *name = g_volume_get_name(volume);
        add_place(name, volume, mount, FALSE);
    }
    g_list_free_full(volumes, g_object_unref);

    GList *mounts = g_volume_monitor_get_mounts(monitor);
    for (GList *l = mounts; l != nullptr; l = l->next) {
        auto *mount = G_MOUNT(l->data);
        // A mount of a volume is shown through the volume's row.
        g_autoptr(GVolume) volume = g_mount_get_volume(mount);
        if (volume != nullptr || g_mount_is_shadowed(mount))
            continue;
        g_autoptr(GFile) root = g_mount_get_root(mount);
        g_autofree char *name = g_mount_get_name(mount);
        add_place(name, root, mount, FALSE);
    }
    g_list_free_full(mounts, g_object_unref);

    gtk_widget_show_all(GTK_WIDGET(b.places_box));
    fit_fixed_rows();
}

namespace {

// The pin's position in the list, or -1.
int pin_index(GFile *folder)
{
    g_autofree char *uri = g_file_get_uri(folder);
    for (guint i = 0; i < b.pins->len; i++)
        if (g_strcmp0(static_cast<const char *>(g_ptr_array_index(b.pins, i)), uri) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace

void remove_pin(GtkMenuItem *, gpointer folder)
{
    int index = pin_index(G_FILE(folder));
    bool refocus = focus_in_places();
    if (!unpin(G_FILE(folder)))
        return;
    places_changed(b.volume_monitor, nullptr, nullptr);
    if (!refocus)
        return;
    // The rebuild took the focused row away: the pin that took the removed
    // one's place has it, else the one before, else the view.
    int left = static_cast<int>(b.pins->len);
    if (left == 0)
        focus_view();
    else
        focus_sidebar_row(static_cast<guint>(MIN(MAX(index, 0), left - 1)) + 1);
}

void folder_moved(GFile *from, GFile *to)
{
    if (b.pins != nullptr && repin_moved(from, to))
        places_changed(b.volume_monitor, nullptr, nullptr);
}

LazyList *pinned_places()
{
    if (b.places_box == nullptr)
        return nullptr;
    g_autoptr(GList) rows = gtk_container_get_children(GTK_CONTAINER(b.places_box));
    for (GList *l = rows; l != nullptr; l = l->next)
        if (LAZY_IS_LIST(l->data))
            return LAZY_LIST(l->data);
    return nullptr;
}

GtkWidget *sidebar_row(guint index)
{
    LazyList *pins = pinned_places();
    guint pinned = pins != nullptr ? lazy_list_get_count(pins) : 0;
    if (index >= 1 && index <= pinned)
        return lazy_list_get_row(pins, index - 1);
    // Past the pins, the box's own rows: Home, the list itself, then the others.
    guint child = index == 0 ? 0 : index - pinned + 1;
    g_autoptr(GList) rows = gtk_container_get_children(GTK_CONTAINER(b.places_box));
    auto *row = static_cast<GtkWidget *>(g_list_nth_data(rows, child));
    return row != nullptr && !LAZY_IS_LIST(row) ? row : nullptr;
}

void focus_sidebar_row(guint index)
{
    LazyList *pins = pinned_places();
    guint pinned = pins != nullptr ? lazy_list_get_count(pins) : 0;
    if (index >= 1 && index <= pinned) {
        lazy_list_focus_row(pins, index - 1);
        return;
    }
    if (GtkWidget *row = sidebar_row(index))
        gtk_widget_child_focus(row, GTK_DIR_TAB_FORWARD);
}

// Needs `b.pins` and `b.places_box` in place, since it ends by building the rows.
void watch_places()
{
    g_clear_object(&b.volume_monitor);
    b.volume_monitor = g_volume_monitor_get();
    for (const char *signal : {"volume-added", "volume-removed", "volume-changed", "mount-added",
                               "mount-removed", "mount-changed"})
        g_signal_connect(b.volume_monitor, signal, G_CALLBACK(places_changed), nullptr);
    places_changed(b.volume_monitor, nullptr, nullptr);
}

// Function and null data match what watch_places connected, so one call removes all these
// handlers. The monitor can outlive the widgets, and a later signal would rebuild rows in a
// destroyed box.
void stop_places()
{
    g_signal_handlers_disconnect_by_func(b.volume_monitor, reinterpret_cast<gpointer>(places_changed),
                                         nullptr);
}
