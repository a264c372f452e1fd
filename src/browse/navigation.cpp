#include "browse/navigation.h"

#include "core/browser_state.h"
#include "browse/listing.h"

namespace {

void pick_path(GtkMenuItem *item, gpointer)
{
    load(G_FILE(g_object_get_data(G_OBJECT(item), "folder")), TRUE);
}

} // namespace

void navigate(GtkButton *, gpointer step)
{
    // The buttons are insensitive at either end of the history, so the index stays inside it.
    b.history_index += GPOINTER_TO_INT(step);
    load(G_FILE(g_ptr_array_index(b.history, b.history_index)), FALSE);
}

void typed(GtkEntry *entry, gpointer)
{
    g_autoptr(GFile) location = g_file_parse_name(gtk_entry_get_text(entry));
    load(location, TRUE);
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
}
