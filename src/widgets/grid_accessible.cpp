#include "widgets/file_grid.h"
#include "widgets/grid_private.h"

#include <gtk/gtk-a11y.h>

#include <utility>

// The grid is a container of items made only when a client asks for one. An
// item follows its row (held in the grid's RowSet) and turns defunct when the
// row or the model goes. Changes are told of the items that exist and whose
// state changed, never by a walk over the rows.

struct FileGridAccessible {
    GtkContainerAccessible parent_instance;
};
struct FileGridAccessibleClass {
    GtkContainerAccessibleClass parent_class;
};

struct FileGridItem {
    AtkObject parent_instance;
    FileGrid *grid; // null once defunct
    GtkTreeIter iter;
    char *name;
    char *description;
    GPtrArray *cells; // a list row's, made when a client asks for one
};
struct FileGridItemClass {
    AtkObjectClass parent_class;
};

// A cell of a list row: its column's text, where the column draws it.
struct FileGridCell {
    AtkObject parent_instance;
    FileGridItem *row; // null once the row has let go of it
    int column;
    char *name;
};
struct FileGridCellClass {
    AtkObjectClass parent_class;
};

// The list's accessible: a table whose children are its rows, each holding
// one cell per column, with the header buttons as column headers.
struct FileListAccessible {
    FileGridAccessible parent_instance;
};
struct FileListAccessibleClass {
    FileGridAccessibleClass parent_class;
};

static void file_grid_accessible_selection_init(AtkSelectionIface *iface);
static void file_grid_accessible_component_init(AtkComponentIface *iface);
static void file_grid_item_component_init(AtkComponentIface *iface);
static void file_grid_item_action_init(AtkActionIface *iface);

GType file_grid_accessible_get_type();
G_DEFINE_TYPE_WITH_CODE(FileGridAccessible, file_grid_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION,
                                              file_grid_accessible_selection_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT,
                                                  file_grid_accessible_component_init))

static void file_grid_cell_component_init(AtkComponentIface *iface);
static void file_list_accessible_table_init(AtkTableIface *iface);

GType file_grid_cell_get_type();
G_DEFINE_TYPE_WITH_CODE(FileGridCell, file_grid_cell, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, file_grid_cell_component_init))

GType file_list_accessible_get_type();
G_DEFINE_TYPE_WITH_CODE(FileListAccessible, file_list_accessible, file_grid_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE, file_list_accessible_table_init))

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
    object->role = grid->list_columns->empty() ? ATK_ROLE_ICON : ATK_ROLE_TABLE_ROW;
    atk_object_set_parent(object, gtk_widget_get_accessible(GTK_WIDGET(grid)));
    return object;
}

int item_accessible_position(AtkObject *object)
{
    FileGridItem *item = as_item(object);
    return item->grid != nullptr ? item->grid->rows->position_of(&item->iter) : -1;
}

AtkObject *item_for(FileGrid *grid, int position)
{
    GtkTreeIter iter;
    if (!grid->rows->iter_at(position, &iter))
        return nullptr;
    if (gpointer held = grid->rows->held(&iter))
        return ATK_OBJECT(g_object_ref(held));
    AtkObject *item = item_accessible_new(grid, &iter);
    grid->rows->hold(&iter, item);
    return item;
}

FileGridCell *as_cell(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, file_grid_cell_get_type(), FileGridCell);
}

void file_grid_item_dispose(GObject *object)
{
    FileGridItem *item = as_item(object);
    if (item->cells != nullptr) {
        for (guint i = 0; i < item->cells->len; i++)
            if (gpointer cell = g_ptr_array_index(item->cells, i))
                as_cell(cell)->row = nullptr;
        g_clear_pointer(&item->cells, g_ptr_array_unref);
    }
    if (FileGrid *grid = item->grid) {
        item->grid = nullptr;
        grid->rows->hold(&item->iter, nullptr);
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
    g_autoptr(GtkTreePath) path = grid_path_of(position);
    g_free(item->name);
    // A list row goes by its name, as the grid's item does, not by every column.
    item->name = item->grid->list_columns->empty() ? file_grid_item_text(item->grid, path)
                                                   : file_grid_cell_text(item->grid, path, 0);
    return item->name;
}

const char *file_grid_item_get_description(AtkObject *object)
{
    FileGridItem *item = as_item(object);
    if (const char *given = ATK_OBJECT_CLASS(file_grid_item_parent_class)->get_description(object))
        return given;
    int position = item_accessible_position(object);
    GtkTreeIter iter;
    if (position < 0 || item->grid->describe == nullptr ||
        !item->grid->rows->iter_at(position, &iter))
        return item->description;
    g_free(item->description);
    item->description = item->grid->describe(item->grid->model, &iter);
    return item->description;
}

int file_grid_item_get_index_in_parent(AtkObject *object)
{
    return item_accessible_position(object);
}

int file_grid_item_get_n_children(AtkObject *object)
{
    FileGridItem *item = as_item(object);
    return item->grid != nullptr ? static_cast<int>(item->grid->list_columns->size()) : 0;
}

AtkObject *file_grid_item_ref_child(AtkObject *object, int i)
{
    FileGridItem *item = as_item(object);
    if (i < 0 || i >= file_grid_item_get_n_children(object))
        return nullptr;
    if (item->cells == nullptr)
        item->cells = g_ptr_array_new_with_free_func(g_object_unref);
    if (item->cells->len <= static_cast<guint>(i))
        g_ptr_array_set_size(item->cells, i + 1);
    auto *&slot = reinterpret_cast<gpointer &>(item->cells->pdata[i]);
    if (slot == nullptr) {
        FileGridCell *cell = as_cell(g_object_new(file_grid_cell_get_type(), nullptr));
        cell->row = item;
        cell->column = i;
        ATK_OBJECT(cell)->role = ATK_ROLE_TABLE_CELL;
        atk_object_set_parent(ATK_OBJECT(cell), object);
        slot = cell;
    }
    return ATK_OBJECT(g_object_ref(slot));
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
    if (gtk_widget_get_mapped(widget) && grid_visible_positions(grid, &first, &last) &&
        position >= first && position <= last)
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    if (grid->rows->selected(&item->iter))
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
    GdkRectangle r = grid_widget_rect(item->grid, position);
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
    g_autoptr(GtkTreePath) path = grid_path_of(position);
    file_grid_set_cursor(item->grid, path);
    return TRUE;
}

gboolean file_grid_item_do_action(AtkAction *action, int i)
{
    FileGridItem *item = as_item(action);
    int position = item_accessible_position(ATK_OBJECT(action));
    if (i != 0 || position < 0)
        return FALSE;
    g_autoptr(GtkTreePath) path = grid_path_of(position);
    file_grid_item_activated(item->grid, path);
    return TRUE;
}

int file_grid_item_get_n_actions(AtkAction *)
{
    return 1;
}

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
        for (gpointer item : grid->rows->release_all())
            item_accessible_detach(ATK_OBJECT(item));
        g_clear_object(&grid->focus_item);
        g_clear_handle_id(&grid->inserted_idle, g_source_remove);
        grid->inserted_untold = 0;
        grid->accessible = nullptr;
    }
    GTK_ACCESSIBLE_CLASS(file_grid_accessible_parent_class)->widget_unset(accessible);
}

int file_grid_accessible_get_n_children(AtkObject *object)
{
    FileGrid *grid = grid_of_accessible(object);
    return grid != nullptr ? grid->rows->size() : 0;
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
    if (grid == nullptr || i < 0 || i >= grid->rows->size())
        return FALSE;
    g_autoptr(GtkTreePath) path = grid_path_of(i);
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
    int position = grid->rows->nth_selected(i);
    return position >= 0 ? item_for(grid, position) : nullptr;
}

int selection_count(AtkSelection *selection)
{
    FileGrid *grid = grid_of_accessible(selection);
    return grid != nullptr ? grid->rows->count() : 0;
}

gboolean selection_is_child_selected(AtkSelection *selection, int i)
{
    FileGrid *grid = grid_of_accessible(selection);
    if (grid == nullptr)
        return FALSE;
    g_autoptr(GtkTreePath) path = grid_path_of(i);
    return path != nullptr && file_grid_path_is_selected(grid, path);
}

gboolean selection_remove(AtkSelection *selection, int i)
{
    FileGrid *grid = grid_of_accessible(selection);
    if (grid == nullptr)
        return FALSE;
    int position = grid->rows->nth_selected(i);
    if (position < 0)
        return FALSE;
    g_autoptr(GtkTreePath) path = grid_path_of(position);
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
    int position = grid_position_at(grid, x - origin_x, y - origin_y);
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
    atk_class->get_n_children = file_grid_item_get_n_children;
    atk_class->ref_child = file_grid_item_ref_child;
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

void grid_accessible_selection_changed(FileGrid *grid)
{
    if (grid->accessible == nullptr)
        return;
    g_signal_emit_by_name(grid->accessible, "selection-changed");
    grid->rows->tell_changes(
        [](gpointer item, bool selected, gpointer) {
            atk_object_notify_state_change(ATK_OBJECT(item), ATK_STATE_SELECTED, selected);
        },
        nullptr);
}

// Screen readers follow the focus through the cursor item.
void grid_accessible_focus_changed(FileGrid *grid)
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

void grid_accessible_item_gone(FileGrid *grid, gpointer item, int position)
{
    item_accessible_detach(ATK_OBJECT(item));
    if (grid->accessible != nullptr)
        g_signal_emit_by_name(grid->accessible, "children-changed::remove", position, item);
    // A defunct item loses the focus with no word of it; the focus change that
    // follows tells of the new one. Last, as this may be its last reference.
    if (grid->focus_item == item)
        g_clear_object(&grid->focus_item);
}

void grid_accessible_tell_inserted(FileGrid *grid)
{
    g_clear_handle_id(&grid->inserted_idle, g_source_remove);
    int untold = std::exchange(grid->inserted_untold, 0);
    if (grid->accessible == nullptr || untold == 0)
        return;
    // One row is told as GTK's tree view tells it, its item made only if asked
    // for; a batch as one change of what is shown, or a folder of 100,000
    // rows would send as many signals.
    if (untold == 1)
        g_signal_emit_by_name(grid->accessible, "children-changed::add", grid->inserted_at,
                              nullptr);
    else
        g_signal_emit_by_name(grid->accessible, "visible-data-changed");
}

void grid_accessible_row_inserted(FileGrid *grid, int position)
{
    if (grid->accessible == nullptr)
        return;
    if (grid->inserted_untold++ == 0)
        grid->inserted_at = position;
    if (grid->inserted_idle == 0)
        grid->inserted_idle = g_idle_add(
            [](gpointer data) {
                auto *g = FILE_GRID(data);
                g->inserted_idle = 0;
                grid_accessible_tell_inserted(g);
                return G_SOURCE_REMOVE;
            },
            grid);
}

namespace {

// Whether the name read now differs from the one read last (`*cached`, which
// the name getter refreshes). A name no one has read is stale to no one.
bool renamed(AtkObject *object, char **cached)
{
    g_autofree char *before = g_strdup(*cached);
    return before != nullptr && g_strcmp0(before, atk_object_get_name(object)) != 0;
}

} // namespace

void grid_accessible_row_changed(FileGrid *grid, GtkTreeIter *iter)
{
    gpointer held = grid->accessible != nullptr ? grid->rows->held(iter) : nullptr;
    if (held == nullptr)
        return;
    FileGridItem *item = as_item(held);
    if (item->cells != nullptr)
        for (guint i = 0; i < item->cells->len; i++)
            if (gpointer cell = g_ptr_array_index(item->cells, i);
                cell != nullptr && renamed(ATK_OBJECT(cell), &as_cell(cell)->name))
                g_object_notify(G_OBJECT(cell), "accessible-name");
    auto *object = ATK_OBJECT(item);
    if (!renamed(object, &item->name))
        return;
    g_object_notify(G_OBJECT(item), "accessible-name");
    // A screen reader re-reads the focus when it is handed over anew.
    if (object == grid->focus_item)
        g_signal_emit_by_name(grid->accessible, "active-descendant-changed", object);
}

void grid_accessible_model_changed(FileGrid *grid, const std::vector<gpointer> &items)
{
    for (gpointer item : items)
        item_accessible_detach(ATK_OBJECT(item));
    g_clear_object(&grid->focus_item);
}

GType grid_accessible_get_type()
{
    return file_grid_accessible_get_type();
}

// --- a list row's cells ---

namespace {

// The cell's row and its position, or -1 once the row is gone.
int cell_position(FileGridCell *cell)
{
    return cell->row != nullptr ? item_accessible_position(ATK_OBJECT(cell->row)) : -1;
}

void file_grid_cell_finalize(GObject *object)
{
    g_free(as_cell(object)->name);
    G_OBJECT_CLASS(file_grid_cell_parent_class)->finalize(object);
}

const char *file_grid_cell_get_name(AtkObject *object)
{
    FileGridCell *cell = as_cell(object);
    if (const char *given = ATK_OBJECT_CLASS(file_grid_cell_parent_class)->get_name(object))
        return given;
    int position = cell_position(cell);
    if (position < 0)
        return cell->name;
    g_autoptr(GtkTreePath) path = grid_path_of(position);
    g_free(cell->name);
    cell->name = file_grid_cell_text(cell->row->grid, path, cell->column);
    return cell->name;
}

int file_grid_cell_get_index_in_parent(AtkObject *object)
{
    return as_cell(object)->column;
}

// A cell is as selected, focused and showing as its row.
AtkStateSet *file_grid_cell_ref_state_set(AtkObject *object)
{
    FileGridCell *cell = as_cell(object);
    if (cell_position(cell) < 0) {
        AtkStateSet *states = atk_state_set_new();
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    return atk_object_ref_state_set(ATK_OBJECT(cell->row));
}

void file_grid_cell_get_extents(AtkComponent *component, int *x, int *y, int *width, int *height,
                                AtkCoordType type)
{
    FileGridCell *cell = as_cell(component);
    *x = *y = *width = *height = 0;
    int position = cell_position(cell);
    if (position < 0)
        return;
    FileGrid *grid = cell->row->grid;
    g_autoptr(GtkTreePath) path = grid_path_of(position);
    GdkRectangle r;
    if (!file_grid_get_cell_rect(grid, path, cell->column, &r))
        return;
    int origin_x = 0, origin_y = 0;
    if (type != ATK_XY_PARENT)
        screen_origin(GTK_WIDGET(grid), type, &origin_x, &origin_y);
    *x = r.x + origin_x;
    *y = r.y + origin_y;
    *width = r.width;
    *height = r.height;
}

// --- the list's table ---

void file_list_accessible_initialize(AtkObject *object, gpointer data)
{
    ATK_OBJECT_CLASS(file_list_accessible_parent_class)->initialize(object, data);
    object->role = ATK_ROLE_TABLE;
}

int table_n_rows(AtkTable *table)
{
    FileGrid *grid = grid_of_accessible(table);
    return grid != nullptr ? grid->rows->size() : 0;
}

int table_n_columns(AtkTable *table)
{
    FileGrid *grid = grid_of_accessible(table);
    return grid != nullptr ? static_cast<int>(grid->list_columns->size()) : 0;
}

AtkObject *table_ref_at(AtkTable *table, int row, int column)
{
    FileGrid *grid = grid_of_accessible(table);
    if (grid == nullptr || column < 0 || column >= table_n_columns(table))
        return nullptr;
    g_autoptr(AtkObject) item = item_for(grid, row);
    return item != nullptr ? atk_object_ref_accessible_child(item, column) : nullptr;
}

// The table's children are its rows: a cell's index is its row's.
int table_index_at(AtkTable *table, int row, int column)
{
    return row >= 0 && row < table_n_rows(table) && column >= 0 && column < table_n_columns(table)
               ? row
               : -1;
}

int table_row_at_index(AtkTable *table, int index)
{
    return index >= 0 && index < table_n_rows(table) ? index : -1;
}

int table_column_at_index(AtkTable *table, int index)
{
    return index >= 0 && index < table_n_rows(table) ? 0 : -1;
}

AtkObject *table_column_header(AtkTable *table, int column)
{
    FileGrid *grid = grid_of_accessible(table);
    if (grid == nullptr || column < 0 || column >= table_n_columns(table))
        return nullptr;
    GtkWidget *button = (*grid->list_columns)[static_cast<size_t>(column)].button;
    return button != nullptr ? gtk_widget_get_accessible(button) : nullptr;
}

const char *table_column_description(AtkTable *table, int column)
{
    FileGrid *grid = grid_of_accessible(table);
    if (grid == nullptr || column < 0 || column >= table_n_columns(table))
        return nullptr;
    return (*grid->list_columns)[static_cast<size_t>(column)].title;
}

gboolean table_is_selected(AtkTable *table, int row, int)
{
    FileGrid *grid = grid_of_accessible(table);
    return grid != nullptr && grid->rows->selected_at(row);
}

} // namespace

static void file_grid_cell_class_init(FileGridCellClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = file_grid_cell_finalize;
    auto *atk_class = ATK_OBJECT_CLASS(klass);
    atk_class->get_name = file_grid_cell_get_name;
    atk_class->get_index_in_parent = file_grid_cell_get_index_in_parent;
    atk_class->ref_state_set = file_grid_cell_ref_state_set;
}

static void file_grid_cell_init(FileGridCell *) {}

static void file_grid_cell_component_init(AtkComponentIface *iface)
{
    iface->get_extents = file_grid_cell_get_extents;
}

static void file_list_accessible_class_init(FileListAccessibleClass *klass)
{
    ATK_OBJECT_CLASS(klass)->initialize = file_list_accessible_initialize;
}

static void file_list_accessible_init(FileListAccessible *) {}

static void file_list_accessible_table_init(AtkTableIface *iface)
{
    iface->ref_at = table_ref_at;
    iface->get_index_at = table_index_at;
    iface->get_row_at_index = table_row_at_index;
    iface->get_column_at_index = table_column_at_index;
    iface->get_n_rows = table_n_rows;
    iface->get_n_columns = table_n_columns;
    iface->get_column_header = table_column_header;
    iface->get_column_description = table_column_description;
    iface->is_selected = table_is_selected;
    iface->is_row_selected = [](AtkTable *table, int row) {
        return table_is_selected(table, row, 0);
    };
}

GType list_accessible_get_type()
{
    return file_list_accessible_get_type();
}
