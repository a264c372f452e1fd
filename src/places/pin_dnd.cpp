#include "places/pin_dnd.h"

#include "core/browser_state.h"
#include "browse/views.h"
#include "places/pins.h"
#include "places/sidebar.h"
#include "widgets/lazy_list.h"

#include <algorithm>
#include <optional>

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

namespace {

// Whether `y` (in `box`) lies above the middle of `row`; unknown while the
// row is not on screen.
std::optional<bool> above_middle(GtkWidget *row, GtkWidget *box, gint y)
{
    gint x = 0, top = 0;
    if (row == nullptr || !gtk_widget_translate_coordinates(row, box, 0, 0, &x, &top))
        return std::nullopt;
    return y < top + gtk_widget_get_allocated_height(row) / 2;
}

// The first pin whose middle lies below `y` (in `box`), or the pin count.
// Pinned rows are all alike, so this is arithmetic, made or not.
std::optional<guint> pin_below(LazyList *list, GtkWidget *box, gint y)
{
    guint count = lazy_list_get_count(list);
    gint x = 0, top = 0;
    if (count == 0 || !gtk_widget_translate_coordinates(GTK_WIDGET(list), box, 0, 0, &x, &top))
        return std::nullopt;
    GdkRectangle first, second;
    lazy_list_get_row_area(list, 0, &first);
    lazy_list_get_row_area(list, 1, &second);
    gint pitch = second.y - first.y;
    gint past = y - (top + first.y + first.height / 2);
    if (past < 0 || pitch <= 0)
        return past < 0 ? 0 : count;
    return std::min(static_cast<guint>(past / pitch) + 1, count);
}

} // namespace

gint pin_drop_index(GtkWidget *widget, gint x, gint y)
{
    auto *box = GTK_WIDGET(b.places_box);
    gint box_x = 0, box_y = 0;
    if (!gtk_widget_translate_coordinates(widget, box, x, y, &box_x, &box_y))
        return -1;

    // Home, the pins and Trash; the volumes and mounts below never count.
    guint count = b.pins->len;
    if (above_middle(sidebar_row(0), box, box_y).value_or(false))
        return -1;
    LazyList *list = pinned_places();
    if (list != nullptr && lazy_list_get_count(list) == count) {
        std::optional<guint> pin = pin_below(list, box, box_y);
        if (pin.has_value() && *pin < count)
            return static_cast<gint>(*pin);
    }
    if (above_middle(sidebar_row(count + 1), box, box_y).value_or(false))
        return static_cast<gint>(count);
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
