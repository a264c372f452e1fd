#include "widgets/file_grid.h"
#include "widgets/grid_private.h"

#include <algorithm>

namespace {

// Moves the cursor as a key or click does: alone it selects the item, Shift
// extends from the anchor, Ctrl leaves the selection as it was.
void move_cursor(FileGrid *grid, int target, GdkModifierType state)
{
    if (grid->rows->size() == 0)
        return;
    target = std::clamp(target, 0, grid->rows->size() - 1);
    bool ctrl = state & GDK_CONTROL_MASK;
    bool shift = state & GDK_SHIFT_MASK;
    bool changed = false;
    if (shift && grid->anchor < 0)
        grid->anchor = grid->cursor >= 0 ? grid->cursor : target;
    grid_set_cursor_position(grid, target);
    if (shift) {
        if (!ctrl)
            changed = grid->rows->unselect_all();
        changed = grid_select_range(grid, grid->anchor, target) || changed;
    } else if (!ctrl) {
        changed = grid->rows->unselect_all();
        changed = grid_select_position(grid, target, true) || changed;
        grid->anchor = target;
    }
    grid_scroll_to(grid, target);
    if (changed)
        grid_selection_changed(grid);
}

void toggle_position(FileGrid *grid, int position)
{
    GtkTreeIter iter;
    if (!grid->rows->iter_at(position, &iter))
        return;
    if (grid_select_position(grid, position, !grid->rows->selected(&iter)))
        grid_selection_changed(grid);
}

gboolean file_grid_key_press(GtkWidget *widget, GdkEventKey *event)
{
    auto *grid = FILE_GRID(widget);
    auto state =
        static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    bool ctrl = state & GDK_CONTROL_MASK;
    bool rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
    int columns = std::max(grid->columns, 1);
    int cursor = grid->cursor;
    int last = grid->rows->size() - 1;
    int target = -2;

    switch (event->keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        target = cursor < 0 ? 0 : cursor >= columns ? cursor - columns : cursor;
        break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        // From the row above a short last row, Down goes to the last item.
        target = cursor < 0                          ? 0
                 : cursor + columns <= last          ? cursor + columns
                 : cursor / columns < last / columns ? last
                                                     : cursor;
        break;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        target = cursor < 0 ? 0 : cursor + (rtl ? 1 : -1);
        break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        target = cursor < 0 ? 0 : cursor + (rtl ? -1 : 1);
        break;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
        target = 0;
        break;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
        target = last;
        break;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        target = cursor < 0 ? 0 : cursor - grid_page_rows(grid) * columns;
        if (target < 0)
            target = cursor % columns;
        break;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        target = cursor < 0 ? 0 : cursor + grid_page_rows(grid) * columns;
        if (target > last)
            target = last;
        break;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
        if (grid->rows->size() == 0)
            return TRUE;
        if (cursor < 0)
            grid_set_cursor_position(grid, cursor = 0);
        toggle_position(grid, cursor);
        grid->anchor = cursor;
        return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_KP_Enter:
        if (cursor >= 0) {
            g_autoptr(GtkTreePath) path = grid_path_of(cursor);
            file_grid_item_activated(grid, path);
        }
        return TRUE;
    case GDK_KEY_a:
    case GDK_KEY_A:
        if (!ctrl)
            break;
        if (state & GDK_SHIFT_MASK)
            file_grid_unselect_all(grid);
        else
            file_grid_select_all(grid);
        return TRUE;
    default:
        break;
    }
    if (target == -2)
        return GTK_WIDGET_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(widget)))
            ->key_press_event(widget, event);
    if (grid->rows->size() == 0)
        return TRUE;
    move_cursor(grid, target, state);
    return TRUE;
}

// The selection while the band covers the rectangle to (x, y): items entering
// it are selected, items leaving it go back to what they were before.
void rubber_band_to(FileGrid *grid, double x, double y)
{
    grid->rubber_x1 = x;
    grid->rubber_y1 = y;
    double left = std::min(grid->rubber_x0, x), right = std::max(grid->rubber_x0, x);
    double top = std::min(grid->rubber_y0, y), bottom = std::max(grid->rubber_y0, y);
    int first_row = 0, last_row = -1;
    grid_rows_between(grid, top, bottom, &first_row, &last_row);

    // Keys are positions + 1; the model's changes while the band is out reset it.
    GHashTable *inside = g_hash_table_new(g_direct_hash, g_direct_equal);
    bool changed = false;
    for (int row = first_row; row <= last_row; row++) {
        for (int column = 0; column < grid->columns; column++) {
            int position = row * grid->columns + column;
            GtkTreeIter iter;
            GdkRectangle r = grid_content_rect(grid, position);
            if (r.x > right || r.x + r.width <= left || !grid->rows->iter_at(position, &iter))
                continue;
            gpointer key = GINT_TO_POINTER(position + 1);
            g_hash_table_add(inside, key);
            if (!g_hash_table_contains(grid->rubber_prior, key))
                g_hash_table_insert(grid->rubber_prior, key,
                                    GINT_TO_POINTER(grid->rows->selected(&iter) ? 2 : 1));
            changed = grid->rows->set_selected(&iter, true) || changed;
        }
    }
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, grid->rubber_prior);
    while (g_hash_table_iter_next(&it, &key, &value)) {
        if (g_hash_table_contains(inside, key))
            continue;
        GtkTreeIter iter;
        if (grid->rows->iter_at(GPOINTER_TO_INT(key) - 1, &iter))
            changed = grid->rows->set_selected(&iter, GPOINTER_TO_INT(value) == 2) || changed;
        g_hash_table_iter_remove(&it);
    }
    g_hash_table_unref(inside);
    gtk_widget_queue_draw(GTK_WIDGET(grid));
    if (changed)
        grid_selection_changed(grid);
}

gboolean file_grid_button_press(GtkWidget *widget, GdkEventButton *event)
{
    auto *grid = FILE_GRID(widget);
    if (!gtk_widget_has_focus(widget))
        gtk_widget_grab_focus(widget);
    if (event->button != GDK_BUTTON_PRIMARY)
        return FALSE;
    int position = grid_position_at(grid, event->x, event->y);
    auto state =
        static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    bool ctrl = state & GDK_CONTROL_MASK;
    bool shift = state & GDK_SHIFT_MASK;

    if (event->type == GDK_2BUTTON_PRESS) {
        if (position >= 0 && !ctrl && !shift) {
            g_autoptr(GtkTreePath) path = grid_path_of(position);
            file_grid_item_activated(grid, path);
        }
        return TRUE;
    }
    if (event->type != GDK_BUTTON_PRESS)
        return TRUE;

    grid->pressed = true;
    grid->press_x = event->x;
    grid->press_y = event->y;
    grid->press_row = position;
    grid->select_on_release = false;

    if (position < 0) {
        if (!ctrl && !shift && grid->rows->unselect_all())
            grid_selection_changed(grid);
        if (grid->selection_mode == GTK_SELECTION_MULTIPLE) {
            grid->rubber = true;
            grid->rubber_x0 = grid->rubber_x1 = event->x + grid_scroll_x(grid);
            grid->rubber_y0 = grid->rubber_y1 = event->y + grid_scroll_y(grid);
            grid->rubber_prior = g_hash_table_new(g_direct_hash, g_direct_equal);
        }
        return TRUE;
    }

    GtkTreeIter iter;
    grid->rows->iter_at(position, &iter);
    if (ctrl && !shift) {
        grid_set_cursor_position(grid, position);
        toggle_position(grid, position);
        grid->anchor = position;
    } else if (shift) {
        move_cursor(grid, position, state);
    } else if (grid->rows->selected(&iter)) {
        // Keep a multiple selection for a drag; a plain click makes it this item on release.
        grid_set_cursor_position(grid, position);
        grid->anchor = position;
        grid->select_on_release = true;
    } else {
        move_cursor(grid, position, state);
    }
    return TRUE;
}

gboolean file_grid_button_release(GtkWidget *widget, GdkEventButton *event)
{
    auto *grid = FILE_GRID(widget);
    if (event->button != GDK_BUTTON_PRIMARY)
        return FALSE;
    if (grid->select_on_release && grid->press_row >= 0)
        move_cursor(grid, grid->press_row, static_cast<GdkModifierType>(0));
    grid->select_on_release = false;
    grid->pressed = false;
    grid->press_row = -1;
    grid_end_rubber_band(grid);
    return TRUE;
}

gboolean file_grid_motion(GtkWidget *widget, GdkEventMotion *event)
{
    auto *grid = FILE_GRID(widget);
    if (!grid->pressed || !(event->state & GDK_BUTTON1_MASK))
        return FALSE;
    if (grid->rubber) {
        // Beyond the top or bottom edge the band scrolls the view along.
        double height = gtk_widget_get_allocated_height(widget);
        if (grid->vadjustment != nullptr && (event->y < 0 || event->y > height)) {
            double overshoot = event->y < 0 ? event->y : event->y - height;
            gtk_adjustment_set_value(grid->vadjustment,
                                     gtk_adjustment_get_value(grid->vadjustment) + overshoot);
        }
        rubber_band_to(grid, event->x + grid_scroll_x(grid), event->y + grid_scroll_y(grid));
        return TRUE;
    }
    if (grid->press_row < 0 || grid->drag_targets == nullptr || !(event->state & grid->drag_mask) ||
        !gtk_drag_check_threshold(widget, static_cast<int>(grid->press_x),
                                  static_cast<int>(grid->press_y), static_cast<int>(event->x),
                                  static_cast<int>(event->y)))
        return TRUE;
    grid->select_on_release = false;
    grid->pressed = false;
    gtk_drag_begin_with_coordinates(
        widget, grid->drag_targets, grid->drag_actions, 1, reinterpret_cast<GdkEvent *>(event),
        static_cast<int>(grid->press_x), static_cast<int>(grid->press_y));
    return TRUE;
}

// The pressed item itself is the drag icon, held where it was grabbed.
void file_grid_drag_begin(GtkWidget *widget, GdkDragContext *context)
{
    auto *grid = FILE_GRID(widget);
    GtkTreeIter iter;
    if (!grid->rows->iter_at(grid->press_row, &iter))
        return;
    GdkRectangle box = grid_widget_rect(grid, grid->press_row);
    cairo_surface_t *surface = gdk_window_create_similar_surface(
        gtk_widget_get_window(widget), CAIRO_CONTENT_COLOR_ALPHA, box.width, box.height);
    cairo_t *cr = cairo_create(surface);
    grid_draw_item(grid, cr, &iter, grid->press_row, GdkRectangle{0, 0, box.width, box.height});
    cairo_destroy(cr);
    cairo_surface_set_device_offset(surface, box.x - grid->press_x, box.y - grid->press_y);
    gtk_drag_set_icon_surface(context, surface);
    cairo_surface_destroy(surface);
    grid->press_row = -1;
}

gboolean file_grid_focus_change(GtkWidget *widget, GdkEventFocus *)
{
    gtk_widget_queue_draw(widget);
    grid_accessible_focus_changed(FILE_GRID(widget));
    return FALSE;
}

} // namespace

void grid_end_rubber_band(FileGrid *grid)
{
    if (!grid->rubber)
        return;
    grid->rubber = false;
    g_clear_pointer(&grid->rubber_prior, g_hash_table_unref);
    gtk_widget_queue_draw(GTK_WIDGET(grid));
}

void grid_input_class_init(GtkWidgetClass *widget_class)
{
    widget_class->key_press_event = file_grid_key_press;
    widget_class->button_press_event = file_grid_button_press;
    widget_class->button_release_event = file_grid_button_release;
    widget_class->motion_notify_event = file_grid_motion;
    widget_class->drag_begin = file_grid_drag_begin;
    widget_class->focus_in_event = file_grid_focus_change;
    widget_class->focus_out_event = file_grid_focus_change;
}
