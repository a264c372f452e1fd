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
    grid_scroll_to_laid_out(grid, target);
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

// The current event's modifiers decide, as in GTK's own views: a binding
// names only the key, and an assistive technology emits with none held.
GdkModifierType current_modifiers()
{
    GdkModifierType state{};
    gtk_get_current_event_state(&state);
    return state;
}

gboolean grid_move_cursor(FileGrid *grid, GtkMovementStep step, int count)
{
    auto *widget = GTK_WIDGET(grid);
    GdkModifierType held = current_modifiers();
    auto state = static_cast<GdkModifierType>(
        (held & gtk_widget_get_modifier_mask(widget, GDK_MODIFIER_INTENT_EXTEND_SELECTION)
             ? GDK_SHIFT_MASK
             : 0) |
        (held & gtk_widget_get_modifier_mask(widget, GDK_MODIFIER_INTENT_MODIFY_SELECTION)
             ? GDK_CONTROL_MASK
             : 0));
    bool rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
    grid_allocate_if_stale(grid);
    int columns = std::max(grid->columns, 1);
    int cursor = grid->cursor;
    int last = grid->rows->size() - 1;
    int target = cursor;
    if (last < 0)
        return TRUE;

    switch (step) {
    case GTK_MOVEMENT_DISPLAY_LINES:
        if (cursor < 0)
            target = 0;
        else if (count < 0)
            target = cursor >= columns ? cursor - columns : cursor;
        else if (cursor + columns <= last)
            target = cursor + columns;
        else if (cursor / columns < last / columns)
            target = last; // from the row above a short last row, to its last item
        break;
    case GTK_MOVEMENT_VISUAL_POSITIONS:
        if (!grid->layout->across)
            return FALSE; // a list's rows have no neighbours beside them
        target = cursor < 0 ? 0 : cursor + ((count < 0) != rtl ? -1 : 1);
        break;
    case GTK_MOVEMENT_LOGICAL_POSITIONS:
        target = cursor < 0 ? 0 : cursor + (count < 0 ? -1 : 1);
        break;
    case GTK_MOVEMENT_BUFFER_ENDS:
        target = count < 0 ? 0 : last;
        break;
    case GTK_MOVEMENT_PAGES:
        if (cursor < 0) {
            target = 0;
        } else if (count < 0) {
            target = cursor - grid_page_rows(grid) * columns;
            if (target < 0)
                target = cursor % columns;
        } else {
            target = std::min(cursor + grid_page_rows(grid) * columns, last);
        }
        break;
    default:
        return FALSE;
    }
    move_cursor(grid, target, state);
    return TRUE;
}

void grid_select_all_items(FileGrid *grid)
{
    file_grid_select_all(grid);
}

void grid_unselect_all_items(FileGrid *grid)
{
    file_grid_unselect_all(grid);
}

// Space toggles, as Ctrl+Space does in GTK's views: opening is Enter's alone.
void grid_toggle_cursor_item(FileGrid *grid)
{
    if (grid->rows->size() == 0)
        return;
    if (grid->cursor < 0)
        grid_set_cursor_position(grid, 0);
    toggle_position(grid, grid->cursor);
    grid->anchor = grid->cursor;
}

gboolean grid_activate_cursor_item(FileGrid *grid)
{
    if (grid->cursor < 0)
        return FALSE;
    g_autoptr(GtkTreePath) path = grid_path_of(grid->cursor);
    file_grid_item_activated(grid, path);
    return TRUE;
}

void add_move_binding(GtkBindingSet *set, guint keyval, GtkMovementStep step, int count)
{
    for (int modifiers :
         {0, int{GDK_SHIFT_MASK}, int{GDK_CONTROL_MASK}, GDK_SHIFT_MASK | GDK_CONTROL_MASK})
        gtk_binding_entry_add_signal(set, keyval, static_cast<GdkModifierType>(modifiers),
                                     "move-cursor", 2, GTK_TYPE_MOVEMENT_STEP, step, G_TYPE_INT,
                                     count);
}

void add_key_bindings(GtkWidgetClass *widget_class)
{
    GType type = G_TYPE_FROM_CLASS(widget_class);
    constexpr auto action = static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION);
    g_signal_new_class_handler("move-cursor", type, action, G_CALLBACK(grid_move_cursor), nullptr,
                               nullptr, nullptr, G_TYPE_BOOLEAN, 2, GTK_TYPE_MOVEMENT_STEP,
                               G_TYPE_INT);
    g_signal_new_class_handler("select-all", type, action, G_CALLBACK(grid_select_all_items),
                               nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
    g_signal_new_class_handler("unselect-all", type, action, G_CALLBACK(grid_unselect_all_items),
                               nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
    g_signal_new_class_handler("toggle-cursor-item", type, action,
                               G_CALLBACK(grid_toggle_cursor_item), nullptr, nullptr, nullptr,
                               G_TYPE_NONE, 0);
    g_signal_new_class_handler("activate-cursor-item", type, action,
                               G_CALLBACK(grid_activate_cursor_item), nullptr, nullptr, nullptr,
                               G_TYPE_BOOLEAN, 0);

    GtkBindingSet *set = gtk_binding_set_by_class(widget_class);
    const auto none = static_cast<GdkModifierType>(0);
    const auto ctrl = GDK_CONTROL_MASK;
    const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    gtk_binding_entry_add_signal(set, GDK_KEY_a, ctrl, "select-all", 0);
    gtk_binding_entry_add_signal(set, GDK_KEY_a, ctrl_shift, "unselect-all", 0);
    gtk_binding_entry_add_signal(set, GDK_KEY_Escape, none, "unselect-all", 0);
    for (guint key : {GDK_KEY_space, GDK_KEY_KP_Space})
        for (GdkModifierType modifiers : {none, ctrl, GDK_SHIFT_MASK, ctrl_shift})
            gtk_binding_entry_add_signal(set, key, modifiers, "toggle-cursor-item", 0);
    for (guint key : {GDK_KEY_Return, GDK_KEY_ISO_Enter, GDK_KEY_KP_Enter})
        gtk_binding_entry_add_signal(set, key, none, "activate-cursor-item", 0);

    const struct {
        guint key, keypad;
        GtkMovementStep step;
        int count;
    } moves[] = {
        {GDK_KEY_Up, GDK_KEY_KP_Up, GTK_MOVEMENT_DISPLAY_LINES, -1},
        {GDK_KEY_Down, GDK_KEY_KP_Down, GTK_MOVEMENT_DISPLAY_LINES, 1},
        {GDK_KEY_Left, GDK_KEY_KP_Left, GTK_MOVEMENT_VISUAL_POSITIONS, -1},
        {GDK_KEY_Right, GDK_KEY_KP_Right, GTK_MOVEMENT_VISUAL_POSITIONS, 1},
        {GDK_KEY_Home, GDK_KEY_KP_Home, GTK_MOVEMENT_BUFFER_ENDS, -1},
        {GDK_KEY_End, GDK_KEY_KP_End, GTK_MOVEMENT_BUFFER_ENDS, 1},
        {GDK_KEY_Page_Up, GDK_KEY_KP_Page_Up, GTK_MOVEMENT_PAGES, -1},
        {GDK_KEY_Page_Down, GDK_KEY_KP_Page_Down, GTK_MOVEMENT_PAGES, 1},
    };
    for (const auto &m : moves) {
        add_move_binding(set, m.key, m.step, m.count);
        add_move_binding(set, m.keypad, m.step, m.count);
    }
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
        double top = grid->header_height;
        double height = gtk_widget_get_allocated_height(widget);
        if (grid->vadjustment != nullptr && (event->y < top || event->y > height)) {
            double overshoot = event->y < top ? event->y - top : event->y - height;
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
    widget_class->button_press_event = file_grid_button_press;
    widget_class->button_release_event = file_grid_button_release;
    widget_class->motion_notify_event = file_grid_motion;
    widget_class->drag_begin = file_grid_drag_begin;
    widget_class->focus_in_event = file_grid_focus_change;
    widget_class->focus_out_event = file_grid_focus_change;
    add_key_bindings(widget_class);
}
