#include "browse/file_grid.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <vector>

// The layout is arithmetic: every item has the one size measured from the
// cells, so an item's place follows from its position alone. Nothing is kept
// per row. The few rows that need remembering (marked by the selection, or
// given an accessible) are "tracked": keyed by their iterator's `user_data`,
// which follows the row through insertions and re-sorts, together with the
// identities of their neighbours. A row-deleted signal only names a position,
// and the deleted row's iterator is gone by then; its former neighbour before
// it (still alive) tells which tracked row it was.

namespace {

char begin_sentinel, end_sentinel;
// The neighbours of the first and the last row.
gpointer const row_begin = &begin_sentinel;
gpointer const row_end = &end_sentinel;

constexpr int item_padding = 6;

struct Tracked {
    GtkTreeIter iter;
    gpointer prev;
    gpointer next;
    bool marked;
    AtkObject *item; // the row's accessible while a client holds it; not a reference
};

enum { SIGNAL_ITEM_ACTIVATED, SIGNAL_SELECTION_CHANGED, N_SIGNALS };
guint signals[N_SIGNALS];

enum { PROP_0, PROP_HADJUSTMENT, PROP_VADJUSTMENT, PROP_HSCROLL_POLICY, PROP_VSCROLL_POLICY };

void item_accessible_detach(AtkObject *item);
AtkObject *item_accessible_new(FileGrid *grid, const GtkTreeIter *iter);
int item_accessible_position(AtkObject *item);

} // namespace

struct _FileGrid {
    GtkWidget parent_instance;

    GtkTreeModel *model;
    FileGridDescribe describe;
    gulong model_handlers[4];
    GtkCellArea *area;
    GtkCellAreaContext *area_context;
    GtkAdjustment *hadjustment;
    GtkAdjustment *vadjustment;
    GtkScrollablePolicy hscroll_policy;
    GtkScrollablePolicy vscroll_policy;

    int item_width;
    int margin;
    int column_spacing;
    int row_spacing;
    GtkSelectionMode selection_mode;

    int n_rows;
    bool measured;
    int cells_width;
    int cells_height;
    int columns; // 0 until allocated

    GHashTable *tracked; // row identity -> Tracked
    GHashTable *by_prev; // identity of the row before a tracked row -> the tracked row's identity
    int n_marked;
    bool inverted; // the marked rows are the unselected ones

    int cursor; // positions, -1 for none
    int anchor;
    int scroll_pending; // a position to bring into view once the layout is known

    bool pressed;
    int press_row;
    double press_x;
    double press_y;
    bool select_on_release;
    bool rubber;
    double rubber_x0, rubber_y0, rubber_x1, rubber_y1; // content coordinates
    GHashTable *rubber_prior; // position + 1 -> 2 if it was selected before the band reached it, else 1

    GtkTargetList *drag_targets;
    GdkModifierType drag_mask;
    GdkDragAction drag_actions;

    AtkObject *accessible; // weak: set by the accessible itself
    AtkObject *focus_item;
};

static void file_grid_scrollable_init(GtkScrollableInterface *) {}
static void file_grid_cell_layout_init(GtkCellLayoutIface *iface);

G_DEFINE_TYPE_WITH_CODE(FileGrid, file_grid, GTK_TYPE_WIDGET,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_SCROLLABLE, file_grid_scrollable_init)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_CELL_LAYOUT,
                                                  file_grid_cell_layout_init))

namespace {

// --- rows ---------------------------------------------------------------------------------

bool iter_at(FileGrid *grid, int position, GtkTreeIter *iter)
{
    return grid->model != nullptr && position >= 0 && position < grid->n_rows &&
           gtk_tree_model_iter_nth_child(grid->model, iter, nullptr, position);
}

gpointer identity_at(FileGrid *grid, int position)
{
    GtkTreeIter iter;
    if (position < 0)
        return row_begin;
    if (!iter_at(grid, position, &iter))
        return row_end;
    return iter.user_data;
}

int position_of(FileGrid *grid, GtkTreeIter *iter)
{
    g_autoptr(GtkTreePath) path = gtk_tree_model_get_path(grid->model, iter);
    return path != nullptr ? gtk_tree_path_get_indices(path)[0] : -1;
}

int path_position(FileGrid *grid, GtkTreePath *path)
{
    if (path == nullptr || gtk_tree_path_get_depth(path) != 1)
        return -1;
    int position = gtk_tree_path_get_indices(path)[0];
    return position >= 0 && position < grid->n_rows ? position : -1;
}

GtkTreePath *path_of(int position)
{
    return position >= 0 ? gtk_tree_path_new_from_indices(position, -1) : nullptr;
}

// --- tracked rows -------------------------------------------------------------------------

void neighbours(FileGrid *grid, const GtkTreeIter *iter, gpointer *prev, gpointer *next)
{
    GtkTreeIter before = *iter, after = *iter;
    *prev = gtk_tree_model_iter_previous(grid->model, &before) ? before.user_data : row_begin;
    *next = gtk_tree_model_iter_next(grid->model, &after) ? after.user_data : row_end;
}

Tracked *tracked_of(FileGrid *grid, gpointer identity)
{
    return static_cast<Tracked *>(g_hash_table_lookup(grid->tracked, identity));
}

Tracked *track(FileGrid *grid, const GtkTreeIter *iter)
{
    if (Tracked *found = tracked_of(grid, iter->user_data))
        return found;
    auto *t = g_new0(Tracked, 1);
    t->iter = *iter;
    neighbours(grid, iter, &t->prev, &t->next);
    g_hash_table_insert(grid->tracked, iter->user_data, t);
    g_hash_table_insert(grid->by_prev, t->prev, iter->user_data);
    return t;
}

void untrack_if_unused(FileGrid *grid, Tracked *t)
{
    if (t->marked || t->item != nullptr)
        return;
    if (g_hash_table_lookup(grid->by_prev, t->prev) == t->iter.user_data)
        g_hash_table_remove(grid->by_prev, t->prev);
    g_hash_table_remove(grid->tracked, t->iter.user_data); // frees t
}

bool is_marked(FileGrid *grid, gpointer identity)
{
    Tracked *t = tracked_of(grid, identity);
    return t != nullptr && t->marked;
}

bool row_selected(FileGrid *grid, const GtkTreeIter *iter)
{
    return is_marked(grid, iter->user_data) != grid->inverted;
}

// Returns whether the row's state changed.
bool set_row_selected(FileGrid *grid, const GtkTreeIter *iter, bool selected)
{
    bool mark = selected != grid->inverted;
    Tracked *t = tracked_of(grid, iter->user_data);
    if ((t != nullptr && t->marked) == mark)
        return false;
    if (mark) {
        t = track(grid, iter);
        t->marked = true;
        grid->n_marked++;
    } else {
        t->marked = false;
        grid->n_marked--;
        untrack_if_unused(grid, t);
    }
    return true;
}

// Drops every mark, keeping the rows tracked for their accessibles.
void clear_marks(FileGrid *grid)
{
    if (grid->n_marked > 0) {
        GHashTableIter it;
        gpointer value;
        std::vector<Tracked *> unused;
        g_hash_table_iter_init(&it, grid->tracked);
        while (g_hash_table_iter_next(&it, nullptr, &value)) {
            auto *t = static_cast<Tracked *>(value);
            t->marked = false;
            if (t->item == nullptr)
                unused.push_back(t);
        }
        for (Tracked *t : unused)
            untrack_if_unused(grid, t);
    }
    grid->n_marked = 0;
    grid->inverted = false;
}

int selected_count(FileGrid *grid)
{
    return grid->inverted ? grid->n_rows - grid->n_marked : grid->n_marked;
}

std::vector<int> marked_positions(FileGrid *grid)
{
    std::vector<int> positions;
    positions.reserve(static_cast<size_t>(grid->n_marked));
    GHashTableIter it;
    gpointer value;
    g_hash_table_iter_init(&it, grid->tracked);
    while (g_hash_table_iter_next(&it, nullptr, &value)) {
        auto *t = static_cast<Tracked *>(value);
        if (t->marked)
            positions.push_back(position_of(grid, &t->iter));
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

// The selected positions, top down; with every row selected, that is a walk over all of them.
std::vector<int> selected_positions(FileGrid *grid)
{
    std::vector<int> marked = marked_positions(grid);
    if (!grid->inverted)
        return marked;
    std::vector<int> selected;
    selected.reserve(static_cast<size_t>(selected_count(grid)));
    size_t next_marked = 0;
    for (int i = 0; i < grid->n_rows; i++) {
        if (next_marked < marked.size() && marked[next_marked] == i)
            next_marked++;
        else
            selected.push_back(i);
    }
    return selected;
}

// The position of the `nth` selected row, top down, without listing the whole selection.
int nth_selected(FileGrid *grid, int nth)
{
    if (nth < 0 || nth >= selected_count(grid))
        return -1;
    std::vector<int> marked = marked_positions(grid);
    if (!grid->inverted)
        return marked[static_cast<size_t>(nth)];
    int candidate = nth;
    for (int m : marked) {
        if (m > candidate)
            break;
        candidate++;
    }
    return candidate;
}

// --- geometry -----------------------------------------------------------------------------

int item_width_of(FileGrid *grid) { return grid->cells_width + 2 * item_padding; }
int item_height_of(FileGrid *grid) { return grid->cells_height + 2 * item_padding; }
int pitch_x(FileGrid *grid) { return item_width_of(grid) + grid->column_spacing; }
int pitch_y(FileGrid *grid) { return item_height_of(grid) + grid->row_spacing; }

int row_count(FileGrid *grid, int columns)
{
    return columns > 0 ? (grid->n_rows + columns - 1) / columns : 0;
}

int content_height(FileGrid *grid)
{
    int rows = row_count(grid, grid->columns);
    if (rows == 0)
        return 2 * grid->margin;
    return 2 * grid->margin + rows * item_height_of(grid) + (rows - 1) * grid->row_spacing;
}

int content_width(FileGrid *grid)
{
    int columns = std::max(grid->columns, 1);
    return 2 * grid->margin + columns * item_width_of(grid) + (columns - 1) * grid->column_spacing;
}

double scroll_x(FileGrid *grid)
{
    return grid->hadjustment != nullptr ? gtk_adjustment_get_value(grid->hadjustment) : 0;
}

double scroll_y(FileGrid *grid)
{
    return grid->vadjustment != nullptr ? gtk_adjustment_get_value(grid->vadjustment) : 0;
}

int column_of(FileGrid *grid, int position)
{
    int column = position % grid->columns;
    if (gtk_widget_get_direction(GTK_WIDGET(grid)) == GTK_TEXT_DIR_RTL)
        column = grid->columns - 1 - column;
    return column;
}

// The item's box in content coordinates.
GdkRectangle content_rect(FileGrid *grid, int position)
{
    int row = position / grid->columns;
    int left = grid->margin + column_of(grid, position) * pitch_x(grid);
    if (gtk_widget_get_direction(GTK_WIDGET(grid)) == GTK_TEXT_DIR_RTL)
        left += std::max(0, gtk_widget_get_allocated_width(GTK_WIDGET(grid)) - content_width(grid));
    return GdkRectangle{left, grid->margin + row * pitch_y(grid), item_width_of(grid),
                        item_height_of(grid)};
}

GdkRectangle widget_rect(FileGrid *grid, int position)
{
    GdkRectangle r = content_rect(grid, position);
    r.x -= static_cast<int>(scroll_x(grid));
    r.y -= static_cast<int>(scroll_y(grid));
    return r;
}

// The column a content x falls in (-1 for margins and spacing), and the row of a content y.
int column_at(FileGrid *grid, double x)
{
    if (gtk_widget_get_direction(GTK_WIDGET(grid)) == GTK_TEXT_DIR_RTL)
        x -= std::max(0, gtk_widget_get_allocated_width(GTK_WIDGET(grid)) - content_width(grid));
    double inside = x - grid->margin;
    if (inside < 0)
        return -1;
    int column = static_cast<int>(inside) / pitch_x(grid);
    if (column >= grid->columns || static_cast<int>(inside) % pitch_x(grid) >= item_width_of(grid))
        return -1;
    if (gtk_widget_get_direction(GTK_WIDGET(grid)) == GTK_TEXT_DIR_RTL)
        column = grid->columns - 1 - column;
    return column;
}

int row_at(FileGrid *grid, double y)
{
    double inside = y - grid->margin;
    if (inside < 0)
        return -1;
    int row = static_cast<int>(inside) / pitch_y(grid);
    if (static_cast<int>(inside) % pitch_y(grid) >= item_height_of(grid))
        return -1;
    return row;
}

int position_at(FileGrid *grid, double x, double y)
{
    if (grid->columns == 0)
        return -1;
    int column = column_at(grid, x + scroll_x(grid));
    int row = row_at(grid, y + scroll_y(grid));
    if (column < 0 || row < 0)
        return -1;
    int position = row * grid->columns + column;
    return position < grid->n_rows ? position : -1;
}

// The first and last rows of items that a band of content y from top to bottom touches.
void rows_between(FileGrid *grid, double top, double bottom, int *first, int *last)
{
    *first = std::max(0, static_cast<int>((top - grid->margin - item_height_of(grid)) / pitch_y(grid)) + 1);
    if (top - grid->margin < item_height_of(grid))
        *first = 0;
    *last = static_cast<int>(std::max(0.0, bottom - grid->margin) / pitch_y(grid));
    *last = std::min(*last, row_count(grid, grid->columns) - 1);
}

bool visible_positions(FileGrid *grid, int *first, int *last)
{
    if (grid->columns == 0 || grid->n_rows == 0)
        return false;
    double top = scroll_y(grid);
    double bottom = top + gtk_widget_get_allocated_height(GTK_WIDGET(grid)) - 1;
    int first_row = 0, last_row = 0;
    rows_between(grid, top, bottom, &first_row, &last_row);
    if (first_row > last_row)
        return false;
    *first = first_row * grid->columns;
    *last = std::min(grid->n_rows - 1, (last_row + 1) * grid->columns - 1);
    return *first <= *last;
}

void measure(FileGrid *grid)
{
    auto *widget = GTK_WIDGET(grid);
    gtk_cell_area_context_reset(grid->area_context);
    // Renderers without a fixed size are measured on the first row, which
    // stands for all: items have one size.
    GtkTreeIter iter;
    if (iter_at(grid, 0, &iter))
        gtk_cell_area_apply_attributes(grid->area, grid->model, &iter, FALSE, FALSE);
    int minimum = 0, natural = 0;
    gtk_cell_area_get_preferred_width(grid->area, grid->area_context, widget, &minimum, &natural);
    grid->cells_width = std::max(natural, grid->item_width);
    gtk_cell_area_get_preferred_height(grid->area, grid->area_context, widget, &minimum, &natural);
    int for_width_min = 0, for_width = 0;
    gtk_cell_area_get_preferred_height_for_width(grid->area, grid->area_context, widget,
                                                 grid->cells_width, &for_width_min, &for_width);
    grid->cells_height = std::max({natural, for_width, 1});
    gtk_cell_area_context_allocate(grid->area_context, grid->cells_width, grid->cells_height);
    grid->measured = true;
}

void ensure_measured(FileGrid *grid)
{
    if (!grid->measured)
        measure(grid);
}

void invalidate_layout(FileGrid *grid)
{
    grid->measured = false;
    gtk_widget_queue_resize(GTK_WIDGET(grid));
}

void configure_adjustments(FileGrid *grid)
{
    auto *widget = GTK_WIDGET(grid);
    double width = gtk_widget_get_allocated_width(widget);
    double height = gtk_widget_get_allocated_height(widget);
    if (grid->hadjustment != nullptr) {
        double upper = std::max<double>(width, content_width(grid));
        gtk_adjustment_configure(grid->hadjustment,
                                 std::clamp(gtk_adjustment_get_value(grid->hadjustment), 0.0,
                                            std::max(0.0, upper - width)),
                                 0, upper, width * 0.1, width * 0.9, width);
    }
    if (grid->vadjustment != nullptr) {
        double upper = std::max<double>(height, content_height(grid));
        gtk_adjustment_configure(grid->vadjustment,
                                 std::clamp(gtk_adjustment_get_value(grid->vadjustment), 0.0,
                                            std::max(0.0, upper - height)),
                                 0, upper, pitch_y(grid) / 2.0, height * 0.9, height);
    }
}

void scroll_to(FileGrid *grid, int position)
{
    if (position < 0 || position >= grid->n_rows)
        return;
    if (grid->columns == 0 || grid->vadjustment == nullptr) {
        grid->scroll_pending = position;
        return;
    }
    GdkRectangle r = content_rect(grid, position);
    double value = gtk_adjustment_get_value(grid->vadjustment);
    double page = gtk_adjustment_get_page_size(grid->vadjustment);
    if (r.y - grid->row_spacing < value)
        gtk_adjustment_set_value(grid->vadjustment, std::max(0, r.y - grid->margin));
    else if (r.y + r.height + grid->row_spacing > value + page)
        gtk_adjustment_set_value(grid->vadjustment, r.y + r.height + grid->margin - page);
}

// --- accessibility hooks ------------------------------------------------------------------

AtkObject *item_for(FileGrid *grid, int position)
{
    GtkTreeIter iter;
    if (!iter_at(grid, position, &iter))
        return nullptr;
    Tracked *t = tracked_of(grid, iter.user_data);
    if (t != nullptr && t->item != nullptr)
        return ATK_OBJECT(g_object_ref(t->item));
    AtkObject *item = item_accessible_new(grid, &iter);
    track(grid, &iter)->item = item;
    return item;
}

void notify_selection(FileGrid *grid)
{
    g_signal_emit(grid, signals[SIGNAL_SELECTION_CHANGED], 0);
    if (grid->accessible == nullptr)
        return;
    g_signal_emit_by_name(grid->accessible, "selection-changed");
    GHashTableIter it;
    gpointer value;
    std::vector<AtkObject *> items;
    g_hash_table_iter_init(&it, grid->tracked);
    while (g_hash_table_iter_next(&it, nullptr, &value))
        if (auto *t = static_cast<Tracked *>(value); t->item != nullptr)
            items.push_back(t->item);
    for (AtkObject *item : items) {
        GtkTreeIter iter;
        int position = item_accessible_position(item);
        if (iter_at(grid, position, &iter))
            atk_object_notify_state_change(item, ATK_STATE_SELECTED, row_selected(grid, &iter));
    }
}

// Screen readers follow the focus through the cursor item.
void notify_focus(FileGrid *grid)
{
    if (grid->accessible == nullptr)
        return;
    AtkObject *previous = grid->focus_item;
    grid->focus_item = nullptr;
    if (gtk_widget_has_focus(GTK_WIDGET(grid)) && grid->cursor >= 0)
        grid->focus_item = item_for(grid, grid->cursor);
    if (previous != nullptr && previous != grid->focus_item)
        atk_object_notify_state_change(previous, ATK_STATE_FOCUSED, FALSE);
    if (grid->focus_item != nullptr && grid->focus_item != previous) {
        atk_object_notify_state_change(grid->focus_item, ATK_STATE_FOCUSED, TRUE);
        g_signal_emit_by_name(grid->accessible, "active-descendant-changed", grid->focus_item);
    }
    g_clear_object(&previous);
}

// --- selection and cursor -----------------------------------------------------------------

bool unselect_all_rows(FileGrid *grid)
{
    bool changed = selected_count(grid) > 0;
    clear_marks(grid);
    return changed;
}

bool select_position(FileGrid *grid, int position, bool selected)
{
    GtkTreeIter iter;
    if (!iter_at(grid, position, &iter))
        return false;
    bool changed = false;
    if (selected && grid->selection_mode == GTK_SELECTION_NONE)
        return false;
    if (selected && grid->selection_mode != GTK_SELECTION_MULTIPLE && !row_selected(grid, &iter))
        changed = unselect_all_rows(grid);
    return set_row_selected(grid, &iter, selected) || changed;
}

bool select_all_rows(FileGrid *grid)
{
    if (grid->selection_mode != GTK_SELECTION_MULTIPLE || grid->n_rows == 0)
        return false;
    bool changed = selected_count(grid) != grid->n_rows;
    clear_marks(grid);
    grid->inverted = true;
    return changed;
}

// Selects `from` to `to` as well. A range over most of the rows, on an empty
// selection, marks the rows outside it instead.
bool select_range(FileGrid *grid, int from, int to)
{
    if (grid->selection_mode != GTK_SELECTION_MULTIPLE)
        return select_position(grid, to, true);
    int first = std::max(0, std::min(from, to));
    int last = std::min(grid->n_rows - 1, std::max(from, to));
    if (first > last)
        return false;
    int length = last - first + 1;
    if (selected_count(grid) == 0 && length > grid->n_rows / 2) {
        select_all_rows(grid);
        for (int i = 0; i < first; i++)
            select_position(grid, i, false);
        for (int i = last + 1; i < grid->n_rows; i++)
            select_position(grid, i, false);
        return true;
    }
    bool changed = false;
    GtkTreeIter iter;
    if (!iter_at(grid, first, &iter))
        return false;
    for (int i = first; i <= last; i++) {
        changed = set_row_selected(grid, &iter, true) || changed;
        if (!gtk_tree_model_iter_next(grid->model, &iter))
            break;
    }
    return changed;
}

void set_cursor_position(FileGrid *grid, int position)
{
    if (grid->cursor == position)
        return;
    grid->cursor = position;
    gtk_widget_queue_draw(GTK_WIDGET(grid));
    notify_focus(grid);
}

// Moves the cursor as a key or click does: alone it selects the item, Shift
// extends from the anchor, Ctrl leaves the selection as it was.
void move_cursor(FileGrid *grid, int target, GdkModifierType state)
{
    if (grid->n_rows == 0)
        return;
    target = std::clamp(target, 0, grid->n_rows - 1);
    bool ctrl = state & GDK_CONTROL_MASK;
    bool shift = state & GDK_SHIFT_MASK;
    bool changed = false;
    if (shift && grid->anchor < 0)
        grid->anchor = grid->cursor >= 0 ? grid->cursor : target;
    set_cursor_position(grid, target);
    if (shift) {
        if (!ctrl)
            changed = unselect_all_rows(grid);
        changed = select_range(grid, grid->anchor, target) || changed;
    } else if (!ctrl) {
        changed = unselect_all_rows(grid);
        changed = select_position(grid, target, true) || changed;
        grid->anchor = target;
    }
    scroll_to(grid, target);
    if (changed) {
        gtk_widget_queue_draw(GTK_WIDGET(grid));
        notify_selection(grid);
    }
}

void toggle_position(FileGrid *grid, int position)
{
    GtkTreeIter iter;
    if (!iter_at(grid, position, &iter))
        return;
    if (select_position(grid, position, !row_selected(grid, &iter))) {
        gtk_widget_queue_draw(GTK_WIDGET(grid));
        notify_selection(grid);
    }
}

// --- model signals ------------------------------------------------------------------------

void shift_positions(FileGrid *grid, int at, int delta)
{
    for (int *p : {&grid->cursor, &grid->anchor, &grid->press_row, &grid->scroll_pending}) {
        if (*p < 0)
            continue;
        if (delta > 0 && *p >= at)
            *p += delta;
        else if (delta < 0 && *p == at)
            *p = -1;
        else if (delta < 0 && *p > at)
            *p += delta;
    }
}

void rows_changed_extent(FileGrid *grid, int position, int rows_before)
{
    int first = 0, last = -1;
    if (grid->columns == 0)
        return;
    if (row_count(grid, grid->columns) != rows_before)
        gtk_widget_queue_allocate(GTK_WIDGET(grid));
    if (!visible_positions(grid, &first, &last) || position <= last + grid->columns)
        gtk_widget_queue_draw(GTK_WIDGET(grid));
}

void row_inserted(GtkTreeModel *, GtkTreePath *path, GtkTreeIter *iter, gpointer data)
{
    auto *grid = FILE_GRID(data);
    int position = gtk_tree_path_get_indices(path)[0];
    int rows_before = row_count(grid, grid->columns);
    grid->n_rows++;
    shift_positions(grid, position, +1);

    if (g_hash_table_size(grid->tracked) > 0 || grid->inverted) {
        gpointer prev = nullptr, next = nullptr;
        neighbours(grid, iter, &prev, &next);
        if (Tracked *before = tracked_of(grid, prev))
            before->next = iter->user_data;
        if (Tracked *after = tracked_of(grid, next)) {
            g_hash_table_remove(grid->by_prev, after->prev);
            after->prev = iter->user_data;
            g_hash_table_insert(grid->by_prev, iter->user_data, next);
        }
        // Every row not marked is selected: a new row arrives unselected.
        if (grid->inverted) {
            Tracked *t = track(grid, iter);
            t->marked = true;
            grid->n_marked++;
        }
    }
    if (grid->rubber_prior != nullptr && g_hash_table_size(grid->rubber_prior) > 0)
        g_hash_table_remove_all(grid->rubber_prior);
    if (grid->n_rows == 1)
        grid->measured = false;
    rows_changed_extent(grid, position, rows_before);
}

void row_deleted(GtkTreeModel *, GtkTreePath *path, gpointer data)
{
    auto *grid = FILE_GRID(data);
    int position = gtk_tree_path_get_indices(path)[0];
    int rows_before = row_count(grid, grid->columns);
    grid->n_rows--;
    shift_positions(grid, position, -1);
    bool selection_changed = false;

    if (g_hash_table_size(grid->tracked) > 0) {
        gpointer prev = identity_at(grid, position - 1);
        gpointer next = identity_at(grid, position);
        gpointer gone = nullptr;
        if (g_hash_table_lookup_extended(grid->by_prev, prev, nullptr, &gone)) {
            // The tracked row after `prev` can only be the one deleted: `next` is now there.
            Tracked *t = tracked_of(grid, gone);
            g_hash_table_remove(grid->by_prev, prev);
            if (t != nullptr) {
                if (t->marked) {
                    grid->n_marked--;
                    selection_changed = !grid->inverted;
                } else {
                    selection_changed = grid->inverted;
                }
                AtkObject *item = t->item;
                g_hash_table_remove(grid->tracked, gone);
                if (item != nullptr) {
                    item_accessible_detach(item);
                    if (grid->accessible != nullptr)
                        g_signal_emit_by_name(grid->accessible, "children-changed::remove",
                                              position, item);
                }
            }
        } else if (grid->inverted) {
            selection_changed = true; // an unmarked row was a selected one
        }
        if (Tracked *before = tracked_of(grid, prev))
            before->next = next;
        if (Tracked *after = tracked_of(grid, next)) {
            g_hash_table_remove(grid->by_prev, after->prev);
            after->prev = prev;
            g_hash_table_insert(grid->by_prev, prev, next);
        }
    } else if (grid->inverted) {
        selection_changed = true;
    }
    if (grid->rubber_prior != nullptr)
        g_hash_table_remove_all(grid->rubber_prior);
    if (grid->n_rows == 0)
        grid->inverted = false;
    rows_changed_extent(grid, position, rows_before);
    if (selection_changed)
        notify_selection(grid);
}

void rows_reordered(GtkTreeModel *, GtkTreePath *parent, GtkTreeIter *, gint *new_order,
                    gpointer data)
{
    auto *grid = FILE_GRID(data);
    if (gtk_tree_path_get_depth(parent) != 0)
        return;
    // Tracked rows keep their identities; only their neighbours are new.
    g_hash_table_remove_all(grid->by_prev);
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, grid->tracked);
    while (g_hash_table_iter_next(&it, &key, &value)) {
        auto *t = static_cast<Tracked *>(value);
        neighbours(grid, &t->iter, &t->prev, &t->next);
        g_hash_table_insert(grid->by_prev, t->prev, key);
    }
    int *positions[] = {&grid->cursor, &grid->anchor, &grid->press_row, &grid->scroll_pending};
    int moved[G_N_ELEMENTS(positions)];
    for (size_t k = 0; k < G_N_ELEMENTS(positions); k++)
        moved[k] = -1;
    for (int i = 0; i < grid->n_rows; i++)
        for (size_t k = 0; k < G_N_ELEMENTS(positions); k++)
            if (new_order[i] == *positions[k])
                moved[k] = i;
    for (size_t k = 0; k < G_N_ELEMENTS(positions); k++)
        *positions[k] = moved[k];
    if (grid->rubber_prior != nullptr)
        g_hash_table_remove_all(grid->rubber_prior);
    gtk_widget_queue_draw(GTK_WIDGET(grid));
    if (grid->accessible != nullptr)
        g_signal_emit_by_name(grid->accessible, "visible-data-changed");
}

void row_changed(GtkTreeModel *, GtkTreePath *path, GtkTreeIter *, gpointer data)
{
    auto *grid = FILE_GRID(data);
    int first = 0, last = -1;
    int position = gtk_tree_path_get_indices(path)[0];
    if (visible_positions(grid, &first, &last) && position >= first && position <= last)
        gtk_widget_queue_draw(GTK_WIDGET(grid));
}

// Every accessible item of the old model is defunct, every tracked row forgotten.
void drop_tracked(FileGrid *grid)
{
    std::vector<AtkObject *> items;
    GHashTableIter it;
    gpointer value;
    g_hash_table_iter_init(&it, grid->tracked);
    while (g_hash_table_iter_next(&it, nullptr, &value))
        if (auto *t = static_cast<Tracked *>(value); t->item != nullptr)
            items.push_back(t->item);
    g_hash_table_remove_all(grid->tracked);
    g_hash_table_remove_all(grid->by_prev);
    for (AtkObject *item : items)
        item_accessible_detach(item);
    g_clear_object(&grid->focus_item);
    grid->n_marked = 0;
    grid->inverted = false;
}

// --- drawing ------------------------------------------------------------------------------

void draw_item(FileGrid *grid, cairo_t *cr, GtkTreeIter *iter, int position, GdkRectangle box)
{
    auto *widget = GTK_WIDGET(grid);
    GtkStyleContext *style = gtk_widget_get_style_context(widget);
    bool selected = row_selected(grid, iter);
    bool focused = position == grid->cursor && gtk_widget_has_visible_focus(widget);

    GtkStateFlags state = gtk_widget_get_state_flags(widget);
    state = static_cast<GtkStateFlags>(state & ~(GTK_STATE_FLAG_SELECTED | GTK_STATE_FLAG_PRELIGHT));
    if (selected)
        state = static_cast<GtkStateFlags>(state | GTK_STATE_FLAG_SELECTED);

    gtk_style_context_save(style);
    gtk_style_context_set_state(style, state);
    if (selected) {
        gtk_render_background(style, cr, box.x, box.y, box.width, box.height);
        gtk_render_frame(style, cr, box.x, box.y, box.width, box.height);
    }
    gtk_style_context_restore(style);

    gtk_cell_area_apply_attributes(grid->area, grid->model, iter, FALSE, FALSE);
    GdkRectangle cells{box.x + item_padding, box.y + item_padding, grid->cells_width,
                       grid->cells_height};
    int flags = selected ? GTK_CELL_RENDERER_SELECTED : 0;
    if (focused)
        flags |= GTK_CELL_RENDERER_FOCUSED;
    // The area draws the focus ring itself, around its cells, as an icon view's does.
    gtk_style_context_save(style);
    gtk_style_context_set_state(style, state);
    gtk_cell_area_render(grid->area, grid->area_context, widget, cr, &box, &cells,
                         static_cast<GtkCellRendererState>(flags), focused);
    gtk_style_context_restore(style);
}

gboolean file_grid_draw(GtkWidget *widget, cairo_t *cr)
{
    auto *grid = FILE_GRID(widget);
    GtkStyleContext *style = gtk_widget_get_style_context(widget);
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    gtk_render_background(style, cr, 0, 0, width, height);
    if (grid->model == nullptr || grid->columns == 0)
        return FALSE;
    ensure_measured(grid);

    GdkRectangle clip{0, 0, width, height};
    gdk_cairo_get_clip_rectangle(cr, &clip);
    double top = scroll_y(grid) + clip.y;
    int first_row = 0, last_row = -1;
    rows_between(grid, top, top + clip.height - 1, &first_row, &last_row);
    int first = first_row * grid->columns;
    GtkTreeIter iter;
    if (first_row <= last_row && iter_at(grid, first, &iter)) {
        int last = std::min(grid->n_rows - 1, (last_row + 1) * grid->columns - 1);
        for (int i = first; i <= last; i++) {
            draw_item(grid, cr, &iter, i, widget_rect(grid, i));
            if (!gtk_tree_model_iter_next(grid->model, &iter))
                break;
        }
    }

    if (grid->rubber) {
        double x0 = std::min(grid->rubber_x0, grid->rubber_x1) - scroll_x(grid);
        double y0 = std::min(grid->rubber_y0, grid->rubber_y1) - scroll_y(grid);
        double w = std::abs(grid->rubber_x1 - grid->rubber_x0);
        double h = std::abs(grid->rubber_y1 - grid->rubber_y0);
        gtk_style_context_save(style);
        gtk_style_context_add_class(style, GTK_STYLE_CLASS_RUBBERBAND);
        gtk_render_background(style, cr, x0, y0, w, h);
        gtk_render_frame(style, cr, x0, y0, w, h);
        gtk_style_context_restore(style);
    }
    return FALSE;
}

// --- widget -------------------------------------------------------------------------------

void file_grid_realize(GtkWidget *widget)
{
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    gtk_widget_set_realized(widget, TRUE);

    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.x = allocation.x;
    attributes.y = allocation.y;
    attributes.width = allocation.width;
    attributes.height = allocation.height;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.visual = gtk_widget_get_visual(widget);
    attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK |
                            GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                            GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK |
                            GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK;
    GdkWindow *window = gdk_window_new(gtk_widget_get_parent_window(widget), &attributes,
                                       GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
    gtk_widget_set_window(widget, window);
    gtk_widget_register_window(widget, window);
}

void file_grid_size_allocate(GtkWidget *widget, GtkAllocation *allocation)
{
    auto *grid = FILE_GRID(widget);
    gtk_widget_set_allocation(widget, allocation);
    if (gtk_widget_get_realized(widget))
        gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y,
                               allocation->width, allocation->height);
    ensure_measured(grid);
    int usable = allocation->width - 2 * grid->margin + grid->column_spacing;
    grid->columns = std::max(1, usable / pitch_x(grid));
    configure_adjustments(grid);
    if (grid->scroll_pending >= 0) {
        int pending = grid->scroll_pending;
        grid->scroll_pending = -1;
        scroll_to(grid, pending);
    }
}

void file_grid_get_preferred_width(GtkWidget *widget, int *minimum, int *natural)
{
    auto *grid = FILE_GRID(widget);
    ensure_measured(grid);
    *minimum = 2 * grid->margin + item_width_of(grid);
    *natural = 2 * grid->margin + 3 * item_width_of(grid) + 2 * grid->column_spacing;
}

void file_grid_get_preferred_height(GtkWidget *widget, int *minimum, int *natural)
{
    auto *grid = FILE_GRID(widget);
    ensure_measured(grid);
    *minimum = 2 * grid->margin + item_height_of(grid);
    *natural = *minimum;
}

int page_rows(FileGrid *grid)
{
    return std::max(1, gtk_widget_get_allocated_height(GTK_WIDGET(grid)) / pitch_y(grid));
}

gboolean file_grid_key_press(GtkWidget *widget, GdkEventKey *event)
{
    auto *grid = FILE_GRID(widget);
    auto state = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    bool ctrl = state & GDK_CONTROL_MASK;
    bool rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
    int columns = std::max(grid->columns, 1);
    int cursor = grid->cursor;
    int last = grid->n_rows - 1;
    int target = -2;

    switch (event->keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        target = cursor < 0 ? 0 : cursor >= columns ? cursor - columns : cursor;
        break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        // From the row above a short last row, Down goes to the last item.
        target = cursor < 0                   ? 0
                 : cursor + columns <= last   ? cursor + columns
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
        target = cursor < 0 ? 0 : cursor - page_rows(grid) * columns;
        if (target < 0)
            target = cursor % columns;
        break;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        target = cursor < 0 ? 0 : cursor + page_rows(grid) * columns;
        if (target > last)
            target = last;
        break;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
        if (grid->n_rows == 0)
            return TRUE;
        if (cursor < 0)
            set_cursor_position(grid, cursor = 0);
        toggle_position(grid, cursor);
        grid->anchor = cursor;
        return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_KP_Enter:
        if (cursor >= 0) {
            g_autoptr(GtkTreePath) path = path_of(cursor);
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
        return GTK_WIDGET_CLASS(file_grid_parent_class)->key_press_event(widget, event);
    if (grid->n_rows == 0)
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
    rows_between(grid, top, bottom, &first_row, &last_row);

    // Keys are positions + 1; the model's changes while the band is out reset it.
    GHashTable *inside = g_hash_table_new(g_direct_hash, g_direct_equal);
    bool changed = false;
    for (int row = first_row; row <= last_row; row++) {
        for (int column = 0; column < grid->columns; column++) {
            int position = row * grid->columns + column;
            GtkTreeIter iter;
            GdkRectangle r = content_rect(grid, position);
            if (r.x > right || r.x + r.width <= left || !iter_at(grid, position, &iter))
                continue;
            gpointer key = GINT_TO_POINTER(position + 1);
            g_hash_table_add(inside, key);
            if (!g_hash_table_contains(grid->rubber_prior, key))
                g_hash_table_insert(grid->rubber_prior, key,
                                    GINT_TO_POINTER(row_selected(grid, &iter) ? 2 : 1));
            changed = set_row_selected(grid, &iter, true) || changed;
        }
    }
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, grid->rubber_prior);
    while (g_hash_table_iter_next(&it, &key, &value)) {
        if (g_hash_table_contains(inside, key))
            continue;
        GtkTreeIter iter;
        if (iter_at(grid, GPOINTER_TO_INT(key) - 1, &iter))
            changed = set_row_selected(grid, &iter, GPOINTER_TO_INT(value) == 2) || changed;
        g_hash_table_iter_remove(&it);
    }
    g_hash_table_unref(inside);
    gtk_widget_queue_draw(GTK_WIDGET(grid));
    if (changed)
        notify_selection(grid);
}

gboolean file_grid_button_press(GtkWidget *widget, GdkEventButton *event)
{
    auto *grid = FILE_GRID(widget);
    if (!gtk_widget_has_focus(widget))
        gtk_widget_grab_focus(widget);
    if (event->button != GDK_BUTTON_PRIMARY)
        return FALSE;
    int position = position_at(grid, event->x, event->y);
    auto state = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    bool ctrl = state & GDK_CONTROL_MASK;
    bool shift = state & GDK_SHIFT_MASK;

    if (event->type == GDK_2BUTTON_PRESS) {
        if (position >= 0 && !ctrl && !shift) {
            g_autoptr(GtkTreePath) path = path_of(position);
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
        if (!ctrl && !shift && unselect_all_rows(grid)) {
            gtk_widget_queue_draw(widget);
            notify_selection(grid);
        }
        if (grid->selection_mode == GTK_SELECTION_MULTIPLE) {
            grid->rubber = true;
            grid->rubber_x0 = grid->rubber_x1 = event->x + scroll_x(grid);
            grid->rubber_y0 = grid->rubber_y1 = event->y + scroll_y(grid);
            grid->rubber_prior = g_hash_table_new(g_direct_hash, g_direct_equal);
        }
        return TRUE;
    }

    GtkTreeIter iter;
    iter_at(grid, position, &iter);
    if (ctrl && !shift) {
        set_cursor_position(grid, position);
        toggle_position(grid, position);
        grid->anchor = position;
    } else if (shift) {
        move_cursor(grid, position, state);
    } else if (row_selected(grid, &iter)) {
        // Keep a multiple selection for a drag; a plain click makes it this item on release.
        set_cursor_position(grid, position);
        grid->anchor = position;
        grid->select_on_release = true;
    } else {
        move_cursor(grid, position, state);
    }
    return TRUE;
}

void end_rubber_band(FileGrid *grid)
{
    if (!grid->rubber)
        return;
    grid->rubber = false;
    g_clear_pointer(&grid->rubber_prior, g_hash_table_unref);
    gtk_widget_queue_draw(GTK_WIDGET(grid));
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
    end_rubber_band(grid);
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
        rubber_band_to(grid, event->x + scroll_x(grid), event->y + scroll_y(grid));
        return TRUE;
    }
    if (grid->press_row < 0 || grid->drag_targets == nullptr ||
        !(event->state & grid->drag_mask) ||
        !gtk_drag_check_threshold(widget, static_cast<int>(grid->press_x),
                                  static_cast<int>(grid->press_y), static_cast<int>(event->x),
                                  static_cast<int>(event->y)))
        return TRUE;
    grid->select_on_release = false;
    grid->pressed = false;
    gtk_drag_begin_with_coordinates(widget, grid->drag_targets, grid->drag_actions, 1,
                                    reinterpret_cast<GdkEvent *>(event),
                                    static_cast<int>(grid->press_x),
                                    static_cast<int>(grid->press_y));
    return TRUE;
}

// The pressed item itself is the drag icon, held where it was grabbed.
void file_grid_drag_begin(GtkWidget *widget, GdkDragContext *context)
{
    auto *grid = FILE_GRID(widget);
    GtkTreeIter iter;
    if (!iter_at(grid, grid->press_row, &iter))
        return;
    GdkRectangle box = widget_rect(grid, grid->press_row);
    cairo_surface_t *surface = gdk_window_create_similar_surface(
        gtk_widget_get_window(widget), CAIRO_CONTENT_COLOR_ALPHA, box.width, box.height);
    cairo_t *cr = cairo_create(surface);
    draw_item(grid, cr, &iter, grid->press_row, GdkRectangle{0, 0, box.width, box.height});
    cairo_destroy(cr);
    cairo_surface_set_device_offset(surface, box.x - grid->press_x, box.y - grid->press_y);
    gtk_drag_set_icon_surface(context, surface);
    cairo_surface_destroy(surface);
    grid->press_row = -1;
}

gboolean file_grid_focus_change(GtkWidget *widget, GdkEventFocus *)
{
    gtk_widget_queue_draw(widget);
    notify_focus(FILE_GRID(widget));
    return FALSE;
}

void set_adjustment(FileGrid *grid, GtkAdjustment **slot, GtkAdjustment *adjustment)
{
    if (adjustment != nullptr && *slot == adjustment)
        return;
    if (*slot != nullptr) {
        g_signal_handlers_disconnect_by_data(*slot, grid);
        g_clear_object(slot);
    }
    if (adjustment == nullptr)
        adjustment = gtk_adjustment_new(0, 0, 0, 0, 0, 0);
    *slot = GTK_ADJUSTMENT(g_object_ref_sink(adjustment));
    g_signal_connect_swapped(*slot, "value-changed", G_CALLBACK(gtk_widget_queue_draw), grid);
    configure_adjustments(grid);
}

void file_grid_set_property(GObject *object, guint id, const GValue *value, GParamSpec *param)
{
    auto *grid = FILE_GRID(object);
    switch (id) {
    case PROP_HADJUSTMENT:
        set_adjustment(grid, &grid->hadjustment, GTK_ADJUSTMENT(g_value_get_object(value)));
        break;
    case PROP_VADJUSTMENT:
        set_adjustment(grid, &grid->vadjustment, GTK_ADJUSTMENT(g_value_get_object(value)));
        break;
    case PROP_HSCROLL_POLICY:
        grid->hscroll_policy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
        gtk_widget_queue_resize(GTK_WIDGET(grid));
        break;
    case PROP_VSCROLL_POLICY:
        grid->vscroll_policy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
        gtk_widget_queue_resize(GTK_WIDGET(grid));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void file_grid_get_property(GObject *object, guint id, GValue *value, GParamSpec *param)
{
    auto *grid = FILE_GRID(object);
    switch (id) {
    case PROP_HADJUSTMENT:
        g_value_set_object(value, grid->hadjustment);
        break;
    case PROP_VADJUSTMENT:
        g_value_set_object(value, grid->vadjustment);
        break;
    case PROP_HSCROLL_POLICY:
        g_value_set_enum(value, grid->hscroll_policy);
        break;
    case PROP_VSCROLL_POLICY:
        g_value_set_enum(value, grid->vscroll_policy);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void file_grid_dispose(GObject *object)
{
    auto *grid = FILE_GRID(object);
    if (grid->model != nullptr) {
        for (gulong &handler : grid->model_handlers)
            g_clear_signal_handler(&handler, grid->model);
        g_clear_object(&grid->model);
    }
    drop_tracked(grid);
    end_rubber_band(grid);
    for (GtkAdjustment **slot : {&grid->hadjustment, &grid->vadjustment}) {
        if (*slot != nullptr)
            g_signal_handlers_disconnect_by_data(*slot, grid);
        g_clear_object(slot);
    }
    g_clear_object(&grid->area_context);
    g_clear_object(&grid->area);
    g_clear_pointer(&grid->drag_targets, gtk_target_list_unref);
    G_OBJECT_CLASS(file_grid_parent_class)->dispose(object);
}

void file_grid_finalize(GObject *object)
{
    auto *grid = FILE_GRID(object);
    g_hash_table_unref(grid->tracked);
    g_hash_table_unref(grid->by_prev);
    G_OBJECT_CLASS(file_grid_parent_class)->finalize(object);
}

GtkCellArea *file_grid_get_area(GtkCellLayout *layout)
{
    return FILE_GRID(layout)->area;
}

} // namespace

static void file_grid_cell_layout_init(GtkCellLayoutIface *iface)
{
    iface->get_area = file_grid_get_area;
}

GType file_grid_accessible_get_type();

static void file_grid_class_init(FileGridClass *klass)
{
    auto *object_class = G_OBJECT_CLASS(klass);
    auto *widget_class = GTK_WIDGET_CLASS(klass);
    object_class->set_property = file_grid_set_property;
    object_class->get_property = file_grid_get_property;
    object_class->dispose = file_grid_dispose;
    object_class->finalize = file_grid_finalize;
    widget_class->realize = file_grid_realize;
    widget_class->size_allocate = file_grid_size_allocate;
    widget_class->get_preferred_width = file_grid_get_preferred_width;
    widget_class->get_preferred_height = file_grid_get_preferred_height;
    widget_class->draw = file_grid_draw;
    widget_class->key_press_event = file_grid_key_press;
    widget_class->button_press_event = file_grid_button_press;
    widget_class->button_release_event = file_grid_button_release;
    widget_class->motion_notify_event = file_grid_motion;
    widget_class->drag_begin = file_grid_drag_begin;
    widget_class->focus_in_event = file_grid_focus_change;
    widget_class->focus_out_event = file_grid_focus_change;

    g_object_class_override_property(object_class, PROP_HADJUSTMENT, "hadjustment");
    g_object_class_override_property(object_class, PROP_VADJUSTMENT, "vadjustment");
    g_object_class_override_property(object_class, PROP_HSCROLL_POLICY, "hscroll-policy");
    g_object_class_override_property(object_class, PROP_VSCROLL_POLICY, "vscroll-policy");

    signals[SIGNAL_ITEM_ACTIVATED] =
        g_signal_new("item-activated", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                     nullptr, nullptr, G_TYPE_NONE, 1, GTK_TYPE_TREE_PATH);
    signals[SIGNAL_SELECTION_CHANGED] =
        g_signal_new("selection-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0,
                     nullptr, nullptr, nullptr, G_TYPE_NONE, 0);

    gtk_widget_class_set_accessible_type(widget_class, file_grid_accessible_get_type());
    gtk_widget_class_set_css_name(widget_class, "iconview");
}

static void file_grid_init(FileGrid *grid)
{
    auto *widget = GTK_WIDGET(grid);
    gtk_widget_set_has_window(widget, TRUE);
    gtk_widget_set_can_focus(widget, TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), GTK_STYLE_CLASS_VIEW);

    grid->area = GTK_CELL_AREA(g_object_ref_sink(gtk_cell_area_box_new()));
    gtk_orientable_set_orientation(GTK_ORIENTABLE(grid->area), GTK_ORIENTATION_VERTICAL);
    grid->area_context = gtk_cell_area_create_context(grid->area);
    grid->item_width = -1;
    grid->margin = 6;
    grid->column_spacing = 6;
    grid->row_spacing = 6;
    grid->selection_mode = GTK_SELECTION_SINGLE;
    grid->tracked = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
    grid->by_prev = g_hash_table_new(g_direct_hash, g_direct_equal);
    grid->cursor = grid->anchor = grid->press_row = grid->scroll_pending = -1;
    set_adjustment(grid, &grid->hadjustment, nullptr);
    set_adjustment(grid, &grid->vadjustment, nullptr);
}

GtkWidget *file_grid_new()
{
    return GTK_WIDGET(g_object_new(FILE_TYPE_GRID, nullptr));
}

void file_grid_set_model(FileGrid *grid, GtkTreeModel *model)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    g_return_if_fail(model == nullptr || GTK_IS_TREE_MODEL(model));
    if (grid->model == model)
        return;
    bool had_selection = selected_count(grid) > 0;
    if (grid->model != nullptr) {
        for (gulong &handler : grid->model_handlers)
            g_clear_signal_handler(&handler, grid->model);
        g_clear_object(&grid->model);
    }
    drop_tracked(grid);
    end_rubber_band(grid);
    grid->cursor = grid->anchor = grid->press_row = grid->scroll_pending = -1;
    grid->select_on_release = false;
    grid->n_rows = 0;
    if (model != nullptr) {
        g_return_if_fail(gtk_tree_model_get_flags(model) & GTK_TREE_MODEL_ITERS_PERSIST);
        grid->model = GTK_TREE_MODEL(g_object_ref(model));
        grid->n_rows = gtk_tree_model_iter_n_children(model, nullptr);
        grid->model_handlers[0] =
            g_signal_connect(model, "row-inserted", G_CALLBACK(row_inserted), grid);
        grid->model_handlers[1] =
            g_signal_connect(model, "row-deleted", G_CALLBACK(row_deleted), grid);
        grid->model_handlers[2] =
            g_signal_connect(model, "rows-reordered", G_CALLBACK(rows_reordered), grid);
        grid->model_handlers[3] =
            g_signal_connect(model, "row-changed", G_CALLBACK(row_changed), grid);
    }
    if (grid->vadjustment != nullptr)
        gtk_adjustment_set_value(grid->vadjustment, 0);
    invalidate_layout(grid);
    if (grid->accessible != nullptr)
        g_signal_emit_by_name(grid->accessible, "visible-data-changed");
    if (had_selection)
        notify_selection(grid);
}

GtkTreeModel *file_grid_get_model(FileGrid *grid)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    return grid->model;
}

#define GEOMETRY_SETTER(field)                                                                     \
    void file_grid_set_##field(FileGrid *grid, int value)                                          \
    {                                                                                              \
        g_return_if_fail(FILE_IS_GRID(grid));                                                      \
        grid->field = value;                                                                       \
        invalidate_layout(grid);                                                                   \
    }                                                                                              \
    int file_grid_get_##field(FileGrid *grid)                                                      \
    {                                                                                              \
        g_return_val_if_fail(FILE_IS_GRID(grid), -1);                                              \
        return grid->field;                                                                        \
    }

GEOMETRY_SETTER(item_width)
GEOMETRY_SETTER(margin)
GEOMETRY_SETTER(column_spacing)
GEOMETRY_SETTER(row_spacing)

#undef GEOMETRY_SETTER

void file_grid_set_selection_mode(FileGrid *grid, GtkSelectionMode mode)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    grid->selection_mode = mode;
    if (mode != GTK_SELECTION_MULTIPLE && selected_count(grid) > 1 && unselect_all_rows(grid)) {
        gtk_widget_queue_draw(GTK_WIDGET(grid));
        notify_selection(grid);
    }
}

GtkSelectionMode file_grid_get_selection_mode(FileGrid *grid)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), GTK_SELECTION_NONE);
    return grid->selection_mode;
}

int file_grid_get_columns(FileGrid *grid)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), 0);
    return grid->columns;
}

GtkTreePath *file_grid_get_path_at_pos(FileGrid *grid, int x, int y)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    return path_of(position_at(grid, x, y));
}

gboolean file_grid_get_item_rect(FileGrid *grid, GtkTreePath *path, GdkRectangle *rect)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), FALSE);
    int position = path_position(grid, path);
    if (position < 0 || grid->columns == 0)
        return FALSE;
    *rect = widget_rect(grid, position);
    return TRUE;
}

gboolean file_grid_get_visible_range(FileGrid *grid, GtkTreePath **start, GtkTreePath **end)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), FALSE);
    int first = 0, last = -1;
    if (!visible_positions(grid, &first, &last))
        return FALSE;
    if (start != nullptr)
        *start = path_of(first);
    if (end != nullptr)
        *end = path_of(last);
    return TRUE;
}

void file_grid_scroll_to_path(FileGrid *grid, GtkTreePath *path)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    scroll_to(grid, path_position(grid, path));
}

GList *file_grid_get_selected_items(FileGrid *grid)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    GList *paths = nullptr;
    std::vector<int> positions = selected_positions(grid);
    for (auto i = positions.rbegin(); i != positions.rend(); ++i)
        paths = g_list_prepend(paths, path_of(*i));
    return paths;
}

int file_grid_count_selected(FileGrid *grid)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), 0);
    return selected_count(grid);
}

void file_grid_select_path(FileGrid *grid, GtkTreePath *path)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    if (select_position(grid, path_position(grid, path), true)) {
        gtk_widget_queue_draw(GTK_WIDGET(grid));
        notify_selection(grid);
    }
}

void file_grid_unselect_path(FileGrid *grid, GtkTreePath *path)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    if (select_position(grid, path_position(grid, path), false)) {
        gtk_widget_queue_draw(GTK_WIDGET(grid));
        notify_selection(grid);
    }
}

void file_grid_select_all(FileGrid *grid)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    if (select_all_rows(grid)) {
        gtk_widget_queue_draw(GTK_WIDGET(grid));
        notify_selection(grid);
    }
}

void file_grid_unselect_all(FileGrid *grid)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    if (unselect_all_rows(grid)) {
        gtk_widget_queue_draw(GTK_WIDGET(grid));
        notify_selection(grid);
    }
}

gboolean file_grid_path_is_selected(FileGrid *grid, GtkTreePath *path)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), FALSE);
    GtkTreeIter iter;
    return iter_at(grid, path_position(grid, path), &iter) && row_selected(grid, &iter);
}

void file_grid_set_cursor(FileGrid *grid, GtkTreePath *path)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    int position = path_position(grid, path);
    set_cursor_position(grid, position);
    grid->anchor = position;
    scroll_to(grid, position);
}

GtkTreePath *file_grid_get_cursor(FileGrid *grid)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    return path_of(grid->cursor);
}

void file_grid_item_activated(FileGrid *grid, GtkTreePath *path)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    g_return_if_fail(path != nullptr);
    g_signal_emit(grid, signals[SIGNAL_ITEM_ACTIVATED], 0, path);
}

void file_grid_enable_model_drag_source(FileGrid *grid, GdkModifierType start_button_mask,
                                        const GtkTargetEntry *targets, int n_targets,
                                        GdkDragAction actions)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    g_clear_pointer(&grid->drag_targets, gtk_target_list_unref);
    grid->drag_targets = gtk_target_list_new(targets, static_cast<guint>(n_targets));
    grid->drag_mask = start_button_mask;
    grid->drag_actions = actions;
}

void file_grid_set_describe_func(FileGrid *grid, FileGridDescribe describe)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    grid->describe = describe;
}

char *file_grid_item_text(FileGrid *grid, GtkTreePath *path)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    GtkTreeIter iter;
    if (!iter_at(grid, path_position(grid, path), &iter))
        return nullptr;
    gtk_cell_area_apply_attributes(grid->area, grid->model, &iter, FALSE, FALSE);
    GString *text = g_string_new(nullptr);
    g_autoptr(GList) cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(grid->area));
    for (GList *l = cells; l != nullptr; l = l->next) {
        if (!GTK_IS_CELL_RENDERER_TEXT(l->data))
            continue;
        g_autofree char *shown = nullptr;
        g_object_get(l->data, "text", &shown, nullptr);
        if (shown == nullptr || *shown == '\0')
            continue;
        if (text->len > 0)
            g_string_append_c(text, ' ');
        g_string_append(text, shown);
    }
    return g_string_free(text, FALSE);
}

// --- accessibility ------------------------------------------------------------------------
//
// The grid is a container of items made only when a client asks for one. An
// item follows its row (tracked by the grid) and turns defunct when the row
// or the model goes.

struct FileGridAccessible {
    GtkWidgetAccessible parent_instance;
};
struct FileGridAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};

struct FileGridItem {
    AtkObject parent_instance;
    FileGrid *grid; // null once defunct
    GtkTreeIter iter;
    char *name;
    char *description;
};
struct FileGridItemClass {
    AtkObjectClass parent_class;
};

static void file_grid_accessible_selection_init(AtkSelectionIface *iface);
static void file_grid_accessible_component_init(AtkComponentIface *iface);
static void file_grid_item_component_init(AtkComponentIface *iface);
static void file_grid_item_action_init(AtkActionIface *iface);

G_DEFINE_TYPE_WITH_CODE(FileGridAccessible, file_grid_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION,
                                              file_grid_accessible_selection_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT,
                                                  file_grid_accessible_component_init))

GType file_grid_item_get_type();
G_DEFINE_TYPE_WITH_CODE(FileGridItem, file_grid_item, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, file_grid_item_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, file_grid_item_action_init))

namespace {

FileGridItem *as_item(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, file_grid_item_get_type(), FileGridItem);
}

FileGrid *grid_of_accessible(gpointer accessible)
{
    GtkWidget *widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    return widget != nullptr ? FILE_GRID(widget) : nullptr;
}

void item_accessible_detach(AtkObject *object)
{
    FileGridItem *item = as_item(object);
    if (item->grid == nullptr)
        return;
    item->grid = nullptr;
    atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
}

AtkObject *item_accessible_new(FileGrid *grid, const GtkTreeIter *iter)
{
    auto *item = as_item(g_object_new(file_grid_item_get_type(), nullptr));
    item->grid = grid;
    item->iter = *iter;
    auto *object = ATK_OBJECT(item);
    object->role = ATK_ROLE_ICON;
    atk_object_set_parent(object, gtk_widget_get_accessible(GTK_WIDGET(grid)));
    return object;
}

int item_accessible_position(AtkObject *object)
{
    FileGridItem *item = as_item(object);
    return item->grid != nullptr ? position_of(item->grid, &item->iter) : -1;
}

void file_grid_item_dispose(GObject *object)
{
    FileGridItem *item = as_item(object);
    if (FileGrid *grid = item->grid) {
        item->grid = nullptr;
        if (Tracked *t = tracked_of(grid, item->iter.user_data)) {
            t->item = nullptr;
            untrack_if_unused(grid, t);
        }
    }
    G_OBJECT_CLASS(file_grid_item_parent_class)->dispose(object);
}

void file_grid_item_finalize(GObject *object)
{
    g_free(as_item(object)->name);
    g_free(as_item(object)->description);
    G_OBJECT_CLASS(file_grid_item_parent_class)->finalize(object);
}

const char *file_grid_item_get_name(AtkObject *object)
{
    FileGridItem *item = as_item(object);
    if (const char *given = ATK_OBJECT_CLASS(file_grid_item_parent_class)->get_name(object))
        return given;
    int position = item_accessible_position(object);
    if (position < 0)
        return item->name;
    g_autoptr(GtkTreePath) path = path_of(position);
    g_free(item->name);
    item->name = file_grid_item_text(item->grid, path);
    return item->name;
}

const char *file_grid_item_get_description(AtkObject *object)
{
    FileGridItem *item = as_item(object);
    if (const char *given = ATK_OBJECT_CLASS(file_grid_item_parent_class)->get_description(object))
        return given;
    int position = item_accessible_position(object);
    GtkTreeIter iter;
    if (position < 0 || item->grid->describe == nullptr || !iter_at(item->grid, position, &iter))
        return item->description;
    g_free(item->description);
    item->description = item->grid->describe(item->grid->model, &iter);
    return item->description;
}

int file_grid_item_get_index_in_parent(AtkObject *object)
{
    return item_accessible_position(object);
}

AtkStateSet *file_grid_item_ref_state_set(AtkObject *object)
{
    AtkStateSet *states = ATK_OBJECT_CLASS(file_grid_item_parent_class)->ref_state_set(object);
    FileGridItem *item = as_item(object);
    int position = item_accessible_position(object);
    if (position < 0) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    FileGrid *grid = item->grid;
    auto *widget = GTK_WIDGET(grid);
    for (AtkStateType s : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_SELECTABLE,
                           ATK_STATE_FOCUSABLE, ATK_STATE_VISIBLE})
        atk_state_set_add_state(states, s);
    int first = 0, last = -1;
    if (gtk_widget_get_mapped(widget) && visible_positions(grid, &first, &last) &&
        position >= first && position <= last)
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    if (row_selected(grid, &item->iter))
        atk_state_set_add_state(states, ATK_STATE_SELECTED);
    if (position == grid->cursor && gtk_widget_has_focus(widget))
        atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    return states;
}

void screen_origin(GtkWidget *widget, AtkCoordType type, int *x, int *y)
{
    *x = *y = 0;
    GdkWindow *window = gtk_widget_get_window(widget);
    if (window == nullptr)
        return;
    gdk_window_get_origin(window, x, y);
    if (type == ATK_XY_WINDOW) {
        int top_x = 0, top_y = 0;
        gdk_window_get_origin(gdk_window_get_toplevel(window), &top_x, &top_y);
        *x -= top_x;
        *y -= top_y;
    }
}

void file_grid_item_get_extents(AtkComponent *component, int *x, int *y, int *width, int *height,
                                AtkCoordType type)
{
    FileGridItem *item = as_item(component);
    int position = item_accessible_position(ATK_OBJECT(component));
    *x = *y = *width = *height = 0;
    if (position < 0 || item->grid->columns == 0)
        return;
    GdkRectangle r = widget_rect(item->grid, position);
    int origin_x = 0, origin_y = 0;
    if (type != ATK_XY_PARENT)
        screen_origin(GTK_WIDGET(item->grid), type, &origin_x, &origin_y);
    *x = r.x + origin_x;
    *y = r.y + origin_y;
    *width = r.width;
    *height = r.height;
}

gboolean file_grid_item_grab_focus(AtkComponent *component)
{
    FileGridItem *item = as_item(component);
    int position = item_accessible_position(ATK_OBJECT(component));
    if (position < 0)
        return FALSE;
    gtk_widget_grab_focus(GTK_WIDGET(item->grid));
    g_autoptr(GtkTreePath) path = path_of(position);
    file_grid_set_cursor(item->grid, path);
    return TRUE;
}

gboolean file_grid_item_do_action(AtkAction *action, int i)
{
    FileGridItem *item = as_item(action);
    int position = item_accessible_position(ATK_OBJECT(action));
    if (i != 0 || position < 0)
        return FALSE;
    g_autoptr(GtkTreePath) path = path_of(position);
    file_grid_item_activated(item->grid, path);
    return TRUE;
}

int file_grid_item_get_n_actions(AtkAction *) { return 1; }

const char *file_grid_item_get_action_name(AtkAction *, int i)
{
    return i == 0 ? "activate" : nullptr;
}

// --- the grid's accessible ---

void file_grid_accessible_initialize(AtkObject *object, gpointer data)
{
    ATK_OBJECT_CLASS(file_grid_accessible_parent_class)->initialize(object, data);
    FILE_GRID(data)->accessible = object;
    object->role = ATK_ROLE_LAYERED_PANE;
}

void file_grid_accessible_widget_unset(GtkAccessible *accessible)
{
    if (FileGrid *grid = grid_of_accessible(accessible)) {
        drop_tracked(grid);
        grid->accessible = nullptr;
    }
    GTK_ACCESSIBLE_CLASS(file_grid_accessible_parent_class)->widget_unset(accessible);
}

int file_grid_accessible_get_n_children(AtkObject *object)
{
    FileGrid *grid = grid_of_accessible(object);
    return grid != nullptr ? grid->n_rows : 0;
}

AtkObject *file_grid_accessible_ref_child(AtkObject *object, int i)
{
    FileGrid *grid = grid_of_accessible(object);
    return grid != nullptr ? item_for(grid, i) : nullptr;
}

AtkStateSet *file_grid_accessible_ref_state_set(AtkObject *object)
{
    AtkStateSet *states =
        ATK_OBJECT_CLASS(file_grid_accessible_parent_class)->ref_state_set(object);
    if (grid_of_accessible(object) != nullptr)
        atk_state_set_add_state(states, ATK_STATE_MANAGES_DESCENDANTS);
    return states;
}

gboolean selection_add(AtkSelection *selection, int i)
{
    FileGrid *grid = grid_of_accessible(selection);
    if (grid == nullptr || i < 0 || i >= grid->n_rows)
        return FALSE;
    g_autoptr(GtkTreePath) path = path_of(i);
    file_grid_select_path(grid, path);
    return TRUE;
}

gboolean selection_clear(AtkSelection *selection)
{
    FileGrid *grid = grid_of_accessible(selection);
    if (grid == nullptr)
        return FALSE;
    file_grid_unselect_all(grid);
    return TRUE;
}

AtkObject *selection_ref(AtkSelection *selection, int i)
{
    FileGrid *grid = grid_of_accessible(selection);
    if (grid == nullptr)
        return nullptr;
    int position = nth_selected(grid, i);
    return position >= 0 ? item_for(grid, position) : nullptr;
}

int selection_count(AtkSelection *selection)
{
    FileGrid *grid = grid_of_accessible(selection);
    return grid != nullptr ? selected_count(grid) : 0;
}

gboolean selection_is_child_selected(AtkSelection *selection, int i)
{
    FileGrid *grid = grid_of_accessible(selection);
    if (grid == nullptr)
        return FALSE;
    g_autoptr(GtkTreePath) path = path_of(i);
    return path != nullptr && file_grid_path_is_selected(grid, path);
}

gboolean selection_remove(AtkSelection *selection, int i)
{
    FileGrid *grid = grid_of_accessible(selection);
    if (grid == nullptr)
        return FALSE;
    int position = nth_selected(grid, i);
    if (position < 0)
        return FALSE;
    g_autoptr(GtkTreePath) path = path_of(position);
    file_grid_unselect_path(grid, path);
    return TRUE;
}

gboolean selection_select_all(AtkSelection *selection)
{
    FileGrid *grid = grid_of_accessible(selection);
    if (grid == nullptr || grid->selection_mode != GTK_SELECTION_MULTIPLE)
        return FALSE;
    file_grid_select_all(grid);
    return TRUE;
}

AtkObject *accessible_at_point(AtkComponent *component, int x, int y, AtkCoordType type)
{
    FileGrid *grid = grid_of_accessible(component);
    if (grid == nullptr)
        return nullptr;
    int origin_x = 0, origin_y = 0;
    if (type != ATK_XY_PARENT)
        screen_origin(GTK_WIDGET(grid), type, &origin_x, &origin_y);
    int position = position_at(grid, x - origin_x, y - origin_y);
    return position >= 0 ? item_for(grid, position) : nullptr;
}

} // namespace

static void file_grid_accessible_class_init(FileGridAccessibleClass *klass)
{
    auto *atk_class = ATK_OBJECT_CLASS(klass);
    atk_class->initialize = file_grid_accessible_initialize;
    atk_class->get_n_children = file_grid_accessible_get_n_children;
    atk_class->ref_child = file_grid_accessible_ref_child;
    atk_class->ref_state_set = file_grid_accessible_ref_state_set;
    GTK_ACCESSIBLE_CLASS(klass)->widget_unset = file_grid_accessible_widget_unset;
}

static void file_grid_accessible_init(FileGridAccessible *) {}

static void file_grid_accessible_selection_init(AtkSelectionIface *iface)
{
    iface->add_selection = selection_add;
    iface->clear_selection = selection_clear;
    iface->ref_selection = selection_ref;
    iface->get_selection_count = selection_count;
    iface->is_child_selected = selection_is_child_selected;
    iface->remove_selection = selection_remove;
    iface->select_all_selection = selection_select_all;
}

static void file_grid_accessible_component_init(AtkComponentIface *iface)
{
    iface->ref_accessible_at_point = accessible_at_point;
}

static void file_grid_item_class_init(FileGridItemClass *klass)
{
    auto *object_class = G_OBJECT_CLASS(klass);
    auto *atk_class = ATK_OBJECT_CLASS(klass);
    object_class->dispose = file_grid_item_dispose;
    object_class->finalize = file_grid_item_finalize;
    atk_class->get_name = file_grid_item_get_name;
    atk_class->get_description = file_grid_item_get_description;
    atk_class->get_index_in_parent = file_grid_item_get_index_in_parent;
    atk_class->ref_state_set = file_grid_item_ref_state_set;
}

static void file_grid_item_init(FileGridItem *) {}

static void file_grid_item_component_init(AtkComponentIface *iface)
{
    iface->get_extents = file_grid_item_get_extents;
    iface->grab_focus = file_grid_item_grab_focus;
}

static void file_grid_item_action_init(AtkActionIface *iface)
{
    iface->do_action = file_grid_item_do_action;
    iface->get_n_actions = file_grid_item_get_n_actions;
    iface->get_name = file_grid_item_get_action_name;
}
