#include "widgets/file_grid.h"
#include "widgets/grid_private.h"

#include <gtk/gtk-a11y.h>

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
};
struct FileGridItemClass {
    AtkObjectClass parent_class;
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

void file_grid_item_dispose(GObject *object)
{
    FileGridItem *item = as_item(object);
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
