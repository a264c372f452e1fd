#include "widgets/file_grid.h"
#include "widgets/grid_private.h"

#include <algorithm>
#include <vector>

// The widget itself: its type, the model's signals, the selection as the
// selection mode allows it, and the calls other files make.

namespace {

enum { SIGNAL_ITEM_ACTIVATED, SIGNAL_SELECTION_CHANGED, N_SIGNALS };
guint signals[N_SIGNALS];

enum { PROP_0, PROP_HADJUSTMENT, PROP_VADJUSTMENT, PROP_HSCROLL_POLICY, PROP_VSCROLL_POLICY };

} // namespace

static void file_grid_scrollable_init(GtkScrollableInterface *) {}
static void file_grid_cell_layout_init(GtkCellLayoutIface *iface);

G_DEFINE_TYPE_WITH_CODE(FileGrid, file_grid, GTK_TYPE_CONTAINER,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_SCROLLABLE, file_grid_scrollable_init)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_CELL_LAYOUT, file_grid_cell_layout_init))

GtkTreePath *grid_path_of(int position)
{
    return position >= 0 ? gtk_tree_path_new_from_indices(position, -1) : nullptr;
}

int grid_path_position(FileGrid *grid, GtkTreePath *path)
{
    if (path == nullptr || gtk_tree_path_get_depth(path) != 1)
        return -1;
    int position = gtk_tree_path_get_indices(path)[0];
    return position >= 0 && position < grid->rows->size() ? position : -1;
}

bool grid_select_position(FileGrid *grid, int position, bool selected)
{
    GtkTreeIter iter;
    if (!grid->rows->iter_at(position, &iter))
        return false;
    if (selected && grid->selection_mode == GTK_SELECTION_NONE)
        return false;
    bool changed = false;
    if (selected && grid->selection_mode != GTK_SELECTION_MULTIPLE && !grid->rows->selected(&iter))
        changed = grid->rows->unselect_all();
    return grid->rows->set_selected(&iter, selected) || changed;
}

bool grid_select_range(FileGrid *grid, int from, int to)
{
    if (grid->selection_mode != GTK_SELECTION_MULTIPLE)
        return grid_select_position(grid, to, true);
    return grid->rows->select_range(std::min(from, to), std::max(from, to));
}

void grid_selection_changed(FileGrid *grid)
{
    gtk_widget_queue_draw(GTK_WIDGET(grid));
    g_signal_emit(grid, signals[SIGNAL_SELECTION_CHANGED], 0);
    grid_accessible_selection_changed(grid);
}

void grid_scroll_to_laid_out(FileGrid *grid, int position)
{
    grid_scroll_to(grid, position);
    // A layout asked for and not made yet (a new model, perhaps while the grid
    // was hidden) may differ from the one at hand: scroll again once it is made.
    if (!grid->measured && position >= 0 && position < grid->rows->size())
        grid->scroll_pending = position;
}

void grid_set_cursor_position(FileGrid *grid, int position)
{
    if (grid->cursor == position)
        return;
    grid->cursor = position;
    gtk_widget_queue_draw(GTK_WIDGET(grid));
    grid_accessible_focus_changed(grid);
}

namespace {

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

void row_inserted(GtkTreeModel *, GtkTreePath *path, GtkTreeIter *iter, gpointer data)
{
    auto *grid = FILE_GRID(data);
    int position = gtk_tree_path_get_indices(path)[0];
    int rows_before = grid_row_count(grid);
    grid->rows->inserted(iter);
    shift_positions(grid, position, +1);
    if (grid->rubber_prior != nullptr && g_hash_table_size(grid->rubber_prior) > 0)
        g_hash_table_remove_all(grid->rubber_prior);
    if (grid->rows->size() == 1)
        grid->measured = false;
    grid_rows_changed_extent(grid, position, rows_before);
    grid_accessible_row_inserted(grid, position);
}

void row_deleted(GtkTreeModel *, GtkTreePath *path, gpointer data)
{
    auto *grid = FILE_GRID(data);
    int position = gtk_tree_path_get_indices(path)[0];
    grid_accessible_tell_inserted(grid);
    int rows_before = grid_row_count(grid);
    bool cursor_gone = grid->cursor == position;
    RowSet::Deleted gone = grid->rows->deleted(position);
    shift_positions(grid, position, -1);
    if (gone.item != nullptr)
        grid_accessible_item_gone(grid, gone.item, position);
    if (grid->rubber_prior != nullptr)
        g_hash_table_remove_all(grid->rubber_prior);
    grid_rows_changed_extent(grid, position, rows_before);
    if (gone.selection_changed)
        grid_selection_changed(grid);
    // As in GTK's views the cursor stays where it was, on the row that took the
    // deleted one's place, or the one before when the last row went.
    if (cursor_gone) {
        grid->cursor = std::min(position, grid->rows->size() - 1);
        gtk_widget_queue_draw(GTK_WIDGET(grid));
        grid_accessible_focus_changed(grid);
    }
}

void rows_reordered(GtkTreeModel *, GtkTreePath *parent, GtkTreeIter *, gint *new_order,
                    gpointer data)
{
    auto *grid = FILE_GRID(data);
    if (gtk_tree_path_get_depth(parent) != 0)
        return;
    grid_accessible_tell_inserted(grid);
    grid->rows->reordered();
    int *positions[] = {&grid->cursor, &grid->anchor, &grid->press_row, &grid->scroll_pending};
    int moved[G_N_ELEMENTS(positions)];
    for (size_t k = 0; k < G_N_ELEMENTS(positions); k++)
        moved[k] = -1;
    for (int i = 0; i < grid->rows->size(); i++)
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

void row_changed(GtkTreeModel *, GtkTreePath *path, GtkTreeIter *iter, gpointer data)
{
    auto *grid = FILE_GRID(data);
    int first = 0, last = -1;
    int position = gtk_tree_path_get_indices(path)[0];
    if (grid_visible_positions(grid, &first, &last) && position >= first && position <= last)
        gtk_widget_queue_draw(GTK_WIDGET(grid));
    grid_accessible_row_changed(grid, iter);
}

void sort_changed(GtkTreeSortable *, gpointer data)
{
    list_show_sort(FILE_GRID(data));
}

// Every row of the old model is forgotten, every accessible item of it defunct.
void follow_model(FileGrid *grid, GtkTreeModel *model)
{
    // The old model's insertions are no one's business any more.
    g_clear_handle_id(&grid->inserted_idle, g_source_remove);
    grid->inserted_untold = 0;
    grid_accessible_model_changed(grid, grid->rows->reset(model));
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
                            GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                            GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK;
    GdkWindow *window = gdk_window_new(gtk_widget_get_parent_window(widget), &attributes,
                                       GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
    gtk_widget_set_window(widget, window);
    gtk_widget_register_window(widget, window);
}

void file_grid_set_property(GObject *object, guint id, const GValue *value, GParamSpec *param)
{
    auto *grid = FILE_GRID(object);
    switch (id) {
    case PROP_HADJUSTMENT:
        grid_set_adjustment(grid, &grid->hadjustment, GTK_ADJUSTMENT(g_value_get_object(value)));
        break;
    case PROP_VADJUSTMENT:
        grid_set_adjustment(grid, &grid->vadjustment, GTK_ADJUSTMENT(g_value_get_object(value)));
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
    follow_model(grid, nullptr);
    grid_end_rubber_band(grid);
    for (GtkAdjustment **slot : {&grid->hadjustment, &grid->vadjustment}) {
        if (*slot != nullptr)
            g_signal_handlers_disconnect_by_data(*slot, grid);
        g_clear_object(slot);
    }
    g_clear_object(&grid->area_context);
    g_clear_object(&grid->area);
    for (ListColumn &column : *grid->list_columns) {
        g_clear_object(&column.context);
        g_clear_object(&column.area);
    }
    g_clear_pointer(&grid->drag_targets, gtk_target_list_unref);
    G_OBJECT_CLASS(file_grid_parent_class)->dispose(object);
}

void file_grid_finalize(GObject *object)
{
    auto *grid = FILE_GRID(object);
    delete grid->rows;
    for (ListColumn &column : *grid->list_columns)
        g_free(column.title);
    delete grid->list_columns;
    G_OBJECT_CLASS(file_grid_parent_class)->finalize(object);
}

GtkCellArea *file_grid_get_area(GtkCellLayout *layout)
{
    return FILE_GRID(layout)->area;
}

void file_grid_forall(GtkContainer *container, gboolean, GtkCallback callback, gpointer data)
{
    auto *grid = FILE_GRID(container);
    // A callback may remove the button it is given.
    std::vector<GtkWidget *> buttons;
    for (const ListColumn &column : *grid->list_columns)
        if (column.button != nullptr)
            buttons.push_back(column.button);
    for (GtkWidget *button : buttons)
        callback(button, data);
}

void file_grid_remove(GtkContainer *container, GtkWidget *child)
{
    auto *grid = FILE_GRID(container);
    for (ListColumn &column : *grid->list_columns) {
        if (column.button != child)
            continue;
        gtk_widget_unparent(child);
        column.button = column.arrow = nullptr;
    }
}

void header_clicked(GtkButton *button, gpointer data)
{
    auto *grid = FILE_GRID(data);
    if (grid->model == nullptr || !GTK_IS_TREE_SORTABLE(grid->model))
        return;
    for (const ListColumn &column : *grid->list_columns) {
        if (column.button != GTK_WIDGET(button) || column.sort_id < 0)
            continue;
        auto *sortable = GTK_TREE_SORTABLE(grid->model);
        int sort_id = 0;
        GtkSortType order = GTK_SORT_ASCENDING;
        bool same = gtk_tree_sortable_get_sort_column_id(sortable, &sort_id, &order) &&
                    sort_id == column.sort_id;
        gtk_tree_sortable_set_sort_column_id(
            sortable, column.sort_id,
            same && order == GTK_SORT_ASCENDING ? GTK_SORT_DESCENDING : GTK_SORT_ASCENDING);
    }
}

const ListColumn *column_at(FileGrid *grid, int column)
{
    if (column < 0 || column >= static_cast<int>(grid->list_columns->size()))
        return nullptr;
    return &(*grid->list_columns)[static_cast<size_t>(column)];
}

char *area_text(FileGrid *grid, GtkCellArea *area, GtkTreeIter *iter)
{
    gtk_cell_area_apply_attributes(area, grid->model, iter, FALSE, FALSE);
    GString *text = g_string_new(nullptr);
    g_autoptr(GList) cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(area));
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

} // namespace

static void file_grid_cell_layout_init(GtkCellLayoutIface *iface)
{
    iface->get_area = file_grid_get_area;
}

static void file_grid_class_init(FileGridClass *klass)
{
    auto *object_class = G_OBJECT_CLASS(klass);
    auto *widget_class = GTK_WIDGET_CLASS(klass);
    object_class->set_property = file_grid_set_property;
    object_class->get_property = file_grid_get_property;
    object_class->dispose = file_grid_dispose;
    object_class->finalize = file_grid_finalize;
    widget_class->realize = file_grid_realize;
    GTK_CONTAINER_CLASS(klass)->forall = file_grid_forall;
    GTK_CONTAINER_CLASS(klass)->remove = file_grid_remove;
    grid_scrolling_class_init(widget_class);
    grid_draw_class_init(widget_class);
    grid_input_class_init(widget_class);

    g_object_class_override_property(object_class, PROP_HADJUSTMENT, "hadjustment");
    g_object_class_override_property(object_class, PROP_VADJUSTMENT, "vadjustment");
    g_object_class_override_property(object_class, PROP_HSCROLL_POLICY, "hscroll-policy");
    g_object_class_override_property(object_class, PROP_VSCROLL_POLICY, "vscroll-policy");

    signals[SIGNAL_ITEM_ACTIVATED] =
        g_signal_new("item-activated", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                     nullptr, nullptr, G_TYPE_NONE, 1, GTK_TYPE_TREE_PATH);
    signals[SIGNAL_SELECTION_CHANGED] =
        g_signal_new("selection-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr,
                     nullptr, nullptr, G_TYPE_NONE, 0);

    gtk_widget_class_set_accessible_type(widget_class, grid_accessible_get_type());
    gtk_widget_class_set_css_name(widget_class, "iconview");
}

static void file_grid_init(FileGrid *grid)
{
    auto *widget = GTK_WIDGET(grid);
    gtk_widget_set_has_window(widget, TRUE);
    gtk_widget_set_can_focus(widget, TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), GTK_STYLE_CLASS_VIEW);

    grid->layout = &grid_item_layout;
    grid->area = GTK_CELL_AREA(g_object_ref_sink(gtk_cell_area_box_new()));
    gtk_orientable_set_orientation(GTK_ORIENTABLE(grid->area), GTK_ORIENTATION_VERTICAL);
    grid->area_context = gtk_cell_area_create_context(grid->area);
    grid->item_width = -1;
    grid->margin = 6;
    grid->column_spacing = 6;
    grid->row_spacing = 6;
    grid->selection_mode = GTK_SELECTION_SINGLE;
    grid->rows = new RowSet();
    grid->list_columns = new std::vector<ListColumn>();
    grid->cursor = grid->anchor = grid->press_row = grid->scroll_pending = -1;
    grid_set_adjustment(grid, &grid->hadjustment, nullptr);
    grid_set_adjustment(grid, &grid->vadjustment, nullptr);
}

GtkWidget *file_grid_new()
{
    return GTK_WIDGET(g_object_new(FILE_TYPE_GRID, nullptr));
}

// The list: the same view, whose accessible is a table.
struct FileList {
    FileGrid parent_instance;
};
struct FileListClass {
    FileGridClass parent_class;
};

G_DEFINE_TYPE(FileList, file_list, FILE_TYPE_GRID)

static void file_list_class_init(FileListClass *klass)
{
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), list_accessible_get_type());
}

static void file_list_init(FileList *list)
{
    auto *grid = reinterpret_cast<FileGrid *>(list);
    grid->layout = &list_item_layout;
    grid->margin = grid->column_spacing = grid->row_spacing = 0;
}

GtkWidget *file_grid_new_list()
{
    return GTK_WIDGET(g_object_new(file_list_get_type(), nullptr));
}

int file_grid_append_column(FileGrid *grid, const char *title, int sort_column_id, int width)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), -1);
    g_return_val_if_fail(grid->layout == &list_item_layout, -1);
    ListColumn column{};
    column.area = GTK_CELL_AREA(g_object_ref_sink(gtk_cell_area_box_new()));
    column.context = gtk_cell_area_create_context(column.area);
    column.title = g_strdup(title);
    column.sort_id = sort_column_id;
    column.fixed_width = width;
    column.button = gtk_button_new();
    // The view keeps the keyboard; the header is for the pointer, as a tree view's is.
    gtk_widget_set_can_focus(column.button, FALSE);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget *label = gtk_label_new(title);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    column.arrow = gtk_image_new();
    gtk_box_pack_end(GTK_BOX(box), column.arrow, FALSE, FALSE, 0);
    gtk_widget_show(label);
    gtk_widget_show(box);
    gtk_container_add(GTK_CONTAINER(column.button), box);
    gtk_widget_set_parent(column.button, GTK_WIDGET(grid));
    gtk_widget_show(column.button);
    gtk_widget_set_no_show_all(column.arrow, TRUE);
    g_signal_connect_object(column.button, "clicked", G_CALLBACK(header_clicked), grid,
                            static_cast<GConnectFlags>(0));
    grid->list_columns->push_back(column);
    list_show_sort(grid);
    grid_invalidate_layout(grid);
    return static_cast<int>(grid->list_columns->size()) - 1;
}

int file_grid_get_n_list_columns(FileGrid *grid)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), 0);
    return static_cast<int>(grid->list_columns->size());
}

GtkCellArea *file_grid_get_column_area(FileGrid *grid, int column)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    const ListColumn *c = column_at(grid, column);
    g_return_val_if_fail(c != nullptr, nullptr);
    return c->area;
}

GtkWidget *file_grid_get_column_button(FileGrid *grid, int column)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    const ListColumn *c = column_at(grid, column);
    g_return_val_if_fail(c != nullptr, nullptr);
    return c->button;
}

void file_grid_set_column_width(FileGrid *grid, int column, int width)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    g_return_if_fail(column_at(grid, column) != nullptr);
    (*grid->list_columns)[static_cast<size_t>(column)].fixed_width = width;
    grid_invalidate_layout(grid);
}

int file_grid_get_column_width(FileGrid *grid, int column)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), 0);
    const ListColumn *c = column_at(grid, column);
    g_return_val_if_fail(c != nullptr, 0);
    return c->width;
}

gboolean file_grid_get_cell_rect(FileGrid *grid, GtkTreePath *path, int column,
                                 GdkRectangle *rect)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), FALSE);
    const ListColumn *c = column_at(grid, column);
    int position = grid_path_position(grid, path);
    if (c == nullptr || position < 0 || grid->columns == 0)
        return FALSE;
    GdkRectangle row = grid_widget_rect(grid, position);
    *rect = GdkRectangle{row.x + c->x, row.y, c->width, row.height};
    return TRUE;
}

gboolean file_grid_get_renderer_rect(FileGrid *grid, GtkTreePath *path, GtkCellRenderer *cell,
                                     GdkRectangle *rect)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), FALSE);
    int position = grid_path_position(grid, path);
    GtkTreeIter iter;
    if (position < 0 || grid->columns == 0 || !grid->rows->iter_at(position, &iter))
        return FALSE;
    grid_ensure_measured(grid);
    GdkRectangle box = grid_widget_rect(grid, position);
    GtkCellArea *area = grid->area;
    GtkCellAreaContext *context = grid->area_context;
    GdkRectangle cells{box.x + grid_item_padding, box.y + grid_item_padding, grid->cells_width,
                       grid->cells_height};
    for (const ListColumn &column : *grid->list_columns) {
        if (gtk_cell_area_has_renderer(column.area, cell)) {
            area = column.area;
            context = column.context;
            cells = GdkRectangle{box.x + column.x, box.y, column.width, box.height};
        }
    }
    if (!gtk_cell_area_has_renderer(area, cell))
        return FALSE;
    gtk_cell_area_apply_attributes(area, grid->model, &iter, FALSE, FALSE);
    gtk_cell_area_get_cell_allocation(area, context, GTK_WIDGET(grid), cell, &cells, rect);
    return TRUE;
}

char *file_grid_cell_text(FileGrid *grid, GtkTreePath *path, int column)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    const ListColumn *c = column_at(grid, column);
    GtkTreeIter iter;
    if (c == nullptr || !grid->rows->iter_at(grid_path_position(grid, path), &iter))
        return nullptr;
    return area_text(grid, c->area, &iter);
}

void file_grid_set_model(FileGrid *grid, GtkTreeModel *model)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    g_return_if_fail(model == nullptr || GTK_IS_TREE_MODEL(model));
    g_return_if_fail(model == nullptr ||
                     gtk_tree_model_get_flags(model) & GTK_TREE_MODEL_ITERS_PERSIST);
    if (grid->model == model)
        return;
    bool had_selection = grid->rows->count() > 0;
    if (grid->model != nullptr) {
        for (gulong &handler : grid->model_handlers)
            g_clear_signal_handler(&handler, grid->model);
        g_clear_object(&grid->model);
    }
    grid_end_rubber_band(grid);
    grid->cursor = grid->anchor = grid->press_row = grid->scroll_pending = -1;
    grid->select_on_release = false;
    follow_model(grid, model);
    if (model != nullptr) {
        grid->model = GTK_TREE_MODEL(g_object_ref(model));
        grid->model_handlers[0] =
            g_signal_connect(model, "row-inserted", G_CALLBACK(row_inserted), grid);
        grid->model_handlers[1] =
            g_signal_connect(model, "row-deleted", G_CALLBACK(row_deleted), grid);
        grid->model_handlers[2] =
            g_signal_connect(model, "rows-reordered", G_CALLBACK(rows_reordered), grid);
        grid->model_handlers[3] =
            g_signal_connect(model, "row-changed", G_CALLBACK(row_changed), grid);
        if (GTK_IS_TREE_SORTABLE(model))
            grid->model_handlers[4] = g_signal_connect(model, "sort-column-changed",
                                                       G_CALLBACK(sort_changed), grid);
    }
    list_show_sort(grid);
    if (grid->vadjustment != nullptr)
        gtk_adjustment_set_value(grid->vadjustment, 0);
    grid_invalidate_layout(grid);
    if (grid->accessible != nullptr)
        g_signal_emit_by_name(grid->accessible, "visible-data-changed");
    if (had_selection)
        grid_selection_changed(grid);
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
        grid_invalidate_layout(grid);                                                              \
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
    if (mode != GTK_SELECTION_MULTIPLE && grid->rows->count() > 1 && grid->rows->unselect_all())
        grid_selection_changed(grid);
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
    return grid_path_of(grid_position_at(grid, x, y));
}

gboolean file_grid_get_item_rect(FileGrid *grid, GtkTreePath *path, GdkRectangle *rect)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), FALSE);
    int position = grid_path_position(grid, path);
    if (position < 0 || grid->columns == 0)
        return FALSE;
    *rect = grid_widget_rect(grid, position);
    return TRUE;
}

gboolean file_grid_get_visible_range(FileGrid *grid, GtkTreePath **start, GtkTreePath **end)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), FALSE);
    int first = 0, last = -1;
    if (!grid_visible_positions(grid, &first, &last))
        return FALSE;
    if (start != nullptr)
        *start = grid_path_of(first);
    if (end != nullptr)
        *end = grid_path_of(last);
    return TRUE;
}

void file_grid_scroll_to_path(FileGrid *grid, GtkTreePath *path)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    grid_scroll_to_laid_out(grid, grid_path_position(grid, path));
}

GList *file_grid_get_selected_items(FileGrid *grid)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    GList *paths = nullptr;
    std::vector<int> positions = grid->rows->selected_positions();
    // A row the model dropped before the view heard of it has no position.
    for (auto i = positions.rbegin(); i != positions.rend(); ++i)
        if (*i >= 0)
            paths = g_list_prepend(paths, grid_path_of(*i));
    return paths;
}

int file_grid_count_selected(FileGrid *grid)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), 0);
    return grid->rows->count();
}

void file_grid_select_path(FileGrid *grid, GtkTreePath *path)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    if (grid_select_position(grid, grid_path_position(grid, path), true))
        grid_selection_changed(grid);
}

void file_grid_select_paths(FileGrid *grid, GList *paths)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    std::vector<int> positions;
    for (GList *l = paths; l != nullptr; l = l->next)
        if (int position = grid_path_position(grid, static_cast<GtkTreePath *>(l->data));
            position >= 0)
            positions.push_back(position);
    bool changed = false;
    if (grid->selection_mode == GTK_SELECTION_MULTIPLE)
        changed = grid->rows->select_positions(std::move(positions));
    else if (!positions.empty()) // as one path after another would leave it: the last one
        changed = grid_select_position(grid, positions.back(), true);
    if (changed)
        grid_selection_changed(grid);
}

void file_grid_select_only(FileGrid *grid, GtkTreePath *path)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    int position = grid_path_position(grid, path);
    if (position >= 0 && grid->rows->count() == 1 && grid->rows->selected_at(position))
        return;
    bool changed = grid->rows->unselect_all();
    if (grid_select_position(grid, position, true))
        changed = true;
    if (changed)
        grid_selection_changed(grid);
}

void file_grid_unselect_path(FileGrid *grid, GtkTreePath *path)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    if (grid_select_position(grid, grid_path_position(grid, path), false))
        grid_selection_changed(grid);
}

void file_grid_select_all(FileGrid *grid)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    if (grid->selection_mode == GTK_SELECTION_MULTIPLE && grid->rows->select_all())
        grid_selection_changed(grid);
}

void file_grid_unselect_all(FileGrid *grid)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    if (grid->rows->unselect_all())
        grid_selection_changed(grid);
}

struct _FileGridSelection {
    RowSet::Selection rows;
};

FileGridSelection *file_grid_save_selection(FileGrid *grid)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    return new FileGridSelection{grid->rows->save_selection()};
}

void file_grid_restore_selection(FileGrid *grid, const FileGridSelection *saved)
{
    g_return_if_fail(FILE_IS_GRID(grid) && saved != nullptr);
    const RowSet::Selection &rows = saved->rows;
    bool fits = grid->selection_mode == GTK_SELECTION_MULTIPLE ||
                (grid->selection_mode != GTK_SELECTION_NONE && !rows.inverted && rows.marked.size() <= 1);
    // A selection this view's mode cannot hold is not taken at all.
    bool changed = grid->rows->restore_selection(fits ? rows : RowSet::Selection{});
    if (changed)
        grid_selection_changed(grid);
}

void file_grid_selection_free(FileGridSelection *saved)
{
    delete saved;
}

gboolean file_grid_path_is_selected(FileGrid *grid, GtkTreePath *path)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), FALSE);
    return grid->rows->selected_at(grid_path_position(grid, path));
}

void file_grid_set_cursor(FileGrid *grid, GtkTreePath *path)
{
    g_return_if_fail(FILE_IS_GRID(grid));
    int position = grid_path_position(grid, path);
    grid_set_cursor_position(grid, position);
    grid->anchor = position;
    grid_scroll_to_laid_out(grid, position);
}

GtkTreePath *file_grid_get_cursor(FileGrid *grid)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    return grid_path_of(grid->cursor);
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
    if (!grid->rows->iter_at(grid_path_position(grid, path), &iter))
        return nullptr;
    GString *text = g_string_new(nullptr);
    for (GtkCellArea *area : grid_areas(grid)) {
        g_autofree char *shown = area_text(grid, area, &iter);
        if (*shown == '\0')
            continue;
        if (text->len > 0)
            g_string_append_c(text, ' ');
        g_string_append(text, shown);
    }
    return g_string_free(text, FALSE);
}

const char *file_grid_get_column_title(FileGrid *grid, int column)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), nullptr);
    const ListColumn *c = column_at(grid, column);
    g_return_val_if_fail(c != nullptr, nullptr);
    return c->title;
}

int file_grid_get_column_sort_id(FileGrid *grid, int column)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), -1);
    const ListColumn *c = column_at(grid, column);
    g_return_val_if_fail(c != nullptr, -1);
    return c->sort_id;
}

int file_grid_get_column_fixed_width(FileGrid *grid, int column)
{
    g_return_val_if_fail(FILE_IS_GRID(grid), -1);
    const ListColumn *c = column_at(grid, column);
    g_return_val_if_fail(c != nullptr, -1);
    return c->fixed_width;
}
