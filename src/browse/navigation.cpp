#include "browse/navigation.h"

#include <glib/gi18n.h>

#include <string.h>

#include "core/browser_state.h"
#include "browse/listing.h"
#include "browse/views.h"

namespace {

// Going up, the folder left is shown selected among its siblings; the view
// takes the focus, which a button that has just gone insensitive would drop.
void show_came_from(GFile *left)
{
    if (left != nullptr) {
        g_autofree char *below = g_file_get_relative_path(b.current, left);
        if (below != nullptr) {
            g_auto(GStrv) steps = g_strsplit(below, G_DIR_SEPARATOR_S, 2);
            const char *names[] = {steps[0], nullptr};
            select_when_listed(b.current, names);
        }
    }
    focus_view();
}

void go_to(GFile *folder, gboolean history_push)
{
    g_autoptr(GFile) left = b.current != nullptr ? G_FILE(g_object_ref(b.current)) : nullptr;
    load(folder, history_push);
    show_came_from(left);
}

void pick_path(GtkMenuItem *item, gpointer)
{
    go_to(G_FILE(g_object_get_data(G_OBJECT(item), "folder")), TRUE);
}

const char *location_title()
{
    /* Translators: title of an error dialog about a location typed into the location entry. */
    return _("Could not open the location");
}

} // namespace

void navigate(GtkButton *, gpointer step)
{
    // The buttons are insensitive at either end of the history, so the index stays inside it.
    b.history_index += GPOINTER_TO_INT(step);
    go_to(G_FILE(g_ptr_array_index(b.history, b.history_index)), FALSE);
}

void typed(GtkEntry *entry, gpointer)
{
    const char *text = gtk_entry_get_text(entry);
    // The parser reads anything else against the process's working folder, or
    // as a location nothing serves; neither is what the user meant.
    if (text[strspn(text, " \t")] == '\0') {
        show_error(location_title(), _("Type a location to open: a path such as /home or an "
                                       "address such as sftp://server/."));
        return;
    }
    if (text[0] != '/' && text[0] != '~' && g_uri_peek_scheme(text) == nullptr) {
        g_autofree char *shown = isolate(text);
        g_autofree char *message = g_strdup_printf(
            _("\u201c%s\u201d is not a complete location. Type a path that begins with \u201c/\u201d "
              "or \u201c~\u201d, or an address such as sftp://server/."),
            shown);
        show_error(location_title(), message);
        return;
    }
    g_autoptr(GFile) location = g_file_parse_name(text);
    load(location, TRUE);
    // Done with the entry: the keys that follow, a paste among them, are for the folder.
    focus_view();
}

void path_menu(GtkButton *button, gpointer)
{
    if (b.current == nullptr)
        return;

    GtkWidget *menu = gtk_menu_new();
    for (GFile *folder = G_FILE(g_object_ref(b.current)); folder != nullptr;) {
        g_autofree char *parse_name = g_file_get_parse_name(folder);
        GtkWidget *item = gtk_menu_item_new_with_label(parse_name);
        gtk_menu_shell_prepend(GTK_MENU_SHELL(menu), item);
        g_signal_connect(item, "activate", G_CALLBACK(pick_path), nullptr);
        GFile *parent = g_file_get_parent(folder);
        // The item takes over this reference to its folder.
        g_object_set_data_full(G_OBJECT(item), "folder", folder, g_object_unref);
        folder = parent;
    }
    g_signal_connect_swapped(menu, "selection-done", G_CALLBACK(gtk_widget_destroy), menu);
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_widget(GTK_MENU(menu), GTK_WIDGET(button), GDK_GRAVITY_SOUTH_WEST,
                             GDK_GRAVITY_NORTH_WEST, nullptr);
    // From the keyboard (no pointer event behind the click) the first item is
    // where the arrows start, and what a screen reader reads.
    g_autoptr(GdkEvent) event = gtk_get_current_event();
    GdkEventType type = event != nullptr ? gdk_event_get_event_type(event) : GDK_NOTHING;
    if (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE && type != GDK_TOUCH_END)
        gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), FALSE);
}
