#include "places/pin_dnd.h"

#include "core/browser_state.h"
#include "browse/views.h"
#include "places/pins.h"
#include "places/sidebar.h"

namespace {

// Folders dragged from a view are welcome anywhere over the sidebar: outside
// the pin area they go to the end. Anything else must aim at a gap.
gint drop_position(GdkDragContext *context, gint gap)
{
    GtkWidget *source = gtk_drag_get_source_widget(context);
    bool from_view = source != nullptr &&
                     (source == GTK_WIDGET(b.grid_view) || source == GTK_WIDGET(b.list_view));
    if (gap == -1 && from_view)
        return static_cast<gint>(b.pins->len);
    return gap;
}

} // namespace

void pin_drag_data(GtkWidget *view, GdkDragContext *, GtkSelectionData *data, guint, guint,
                   gpointer)
{
    g_autoptr(GPtrArray) files = selection();
    g_autoptr(GPtrArray) uris = g_ptr_array_new_with_free_func(g_free);
    for (guint i = 0; i < files->len; i++) {
        auto *file = G_FILE(g_ptr_array_index(files, i));
        if (g_file_has_uri_scheme(file, "trash"))
            continue;
        // Followed links: a link to a folder is pinned under its own name.
        if (g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY)
            g_ptr_array_add(uris, g_file_get_uri(file));
    }
    g_ptr_array_add(uris, nullptr);
    gtk_selection_data_set_uris(data, reinterpret_cast<gchar **>(uris->pdata));
    // The view's own handler would offer the dragged row instead.
    g_signal_stop_emission_by_name(view, "drag-data-get");
}

gint pin_drop_index(GtkWidget *widget, gint x, gint y)
{
    auto *box = GTK_WIDGET(b.places_box);
    gint box_x = 0, box_y = 0;
    if (!gtk_widget_translate_coordinates(widget, box, x, y, &box_x, &box_y))
        return -1;

    // Home, the pins and Trash; the volumes and mounts below never count.
    guint last = b.pins->len + 1;
    g_autoptr(GList) rows = gtk_container_get_children(GTK_CONTAINER(box));
    guint i = 0;
    for (GList *l = rows; l != nullptr && i <= last; l = l->next, i++) {
        auto *row = GTK_WIDGET(l->data);
        gint top_x = 0, top = 0;
        if (!gtk_widget_translate_coordinates(row, box, 0, 0, &top_x, &top))
            continue;
        if (box_y < top + gtk_widget_get_allocated_height(row) / 2)
            return static_cast<gint>(i) - 1;
    }
    return -1;
}

gboolean pin_drag_motion(GtkWidget *widget, GdkDragContext *context, gint x, gint y, guint time,
                         gpointer)
{
    GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    gint position = drop_position(context, pin_drop_index(widget, x, y));
    bool accept = position >= 0 && target != GDK_NONE;
    gdk_drag_status(context, accept ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
    return TRUE;
}

void pin_drop(GtkWidget *widget, GdkDragContext *context, gint x, gint y, GtkSelectionData *data,
              guint, guint time, gpointer)
{
    g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
    gint position = drop_position(context, pin_drop_index(widget, x, y));
    if (position == -1) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return;
    }
    if (uris != nullptr && uris[0] != nullptr && add_pins(uris, static_cast<guint>(position))) {
        // The rebuild destroys the pinned row that may be the drag's source.
        gtk_drag_finish(context, TRUE, FALSE, time);
        places_changed(b.volume_monitor, nullptr, nullptr);
        return;
    }
    gtk_drag_finish(context, FALSE, FALSE, time);
}
