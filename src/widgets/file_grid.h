// A grid of the rows of a list model, one fixed-size item per row, that
// measures and draws only what is on screen and keeps nothing per row, so
// that a folder of any size streams in and scrolls at the same cost. Made
// with `file_grid_new_list` it lays the same items out as a list of rows in
// columns instead, with the same selection, cursor, keys and clicks.
//
// The model's iterators must persist while their rows live, and identify a
// row by `user_data` (a GtkListStore does both).
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define FILE_TYPE_GRID (file_grid_get_type())
G_DECLARE_FINAL_TYPE(FileGrid, file_grid, FILE, GRID, GtkContainer)

GtkWidget *file_grid_new();
GtkWidget *file_grid_new_list();

// The list's columns, left to right (right to left in a right-to-left
// locale). Each has an area to pack its cells in and set their data
// functions on, and a header button titled `title`; clicking it sorts a
// sortable model by `sort_column_id` (ascending, or the other way round when
// already sorted by it), and its arrow shows the model's order. A width of
// -1 shares what the fixed widths leave.
int file_grid_append_column(FileGrid *grid, const char *title, int sort_column_id, int width);
int file_grid_get_n_list_columns(FileGrid *grid);
GtkCellArea *file_grid_get_column_area(FileGrid *grid, int column);
GtkWidget *file_grid_get_column_button(FileGrid *grid, int column);
void file_grid_set_column_width(FileGrid *grid, int column, int width);
// As allocated: the width of a column, and of the cells of `column` in the row at `path`.
int file_grid_get_column_width(FileGrid *grid, int column);
gboolean file_grid_get_cell_rect(FileGrid *grid, GtkTreePath *path, int column,
                                 GdkRectangle *rect);
// Where `cell` draws in the item at `path`, in either layout.
gboolean file_grid_get_renderer_rect(FileGrid *grid, GtkTreePath *path, GtkCellRenderer *cell,
                                     GdkRectangle *rect);
// The texts a list row's cells of `column` show, joined by spaces.
char *file_grid_cell_text(FileGrid *grid, GtkTreePath *path, int column);

void file_grid_set_model(FileGrid *grid, GtkTreeModel *model);
GtkTreeModel *file_grid_get_model(FileGrid *grid);

// Geometry in pixels, as an icon view takes it: `item_width` is the width of
// the cells (at least), each item adds its padding around them.
void file_grid_set_item_width(FileGrid *grid, int width);
int file_grid_get_item_width(FileGrid *grid);
void file_grid_set_margin(FileGrid *grid, int margin);
int file_grid_get_margin(FileGrid *grid);
void file_grid_set_column_spacing(FileGrid *grid, int spacing);
int file_grid_get_column_spacing(FileGrid *grid);
void file_grid_set_row_spacing(FileGrid *grid, int spacing);
int file_grid_get_row_spacing(FileGrid *grid);
void file_grid_set_selection_mode(FileGrid *grid, GtkSelectionMode mode);
GtkSelectionMode file_grid_get_selection_mode(FileGrid *grid);
int file_grid_get_columns(FileGrid *grid);

// Positions are in the widget's own coordinates, as its events report them.
GtkTreePath *file_grid_get_path_at_pos(FileGrid *grid, int x, int y);
gboolean file_grid_get_item_rect(FileGrid *grid, GtkTreePath *path, GdkRectangle *rect);
gboolean file_grid_get_visible_range(FileGrid *grid, GtkTreePath **start, GtkTreePath **end);
void file_grid_scroll_to_path(FileGrid *grid, GtkTreePath *path);

// The selected rows, top down. Each call that changes the selection emits
// "selection-changed" once, however many rows it changed.
GList *file_grid_get_selected_items(FileGrid *grid);
int file_grid_count_selected(FileGrid *grid);
void file_grid_select_path(FileGrid *grid, GtkTreePath *path);
// Adds every path of the list to the selection, telling of it once.
void file_grid_select_paths(FileGrid *grid, GList *paths);
// Makes the row at `path` the only selected one (none for a path outside the model).
void file_grid_select_only(FileGrid *grid, GtkTreePath *path);
void file_grid_unselect_path(FileGrid *grid, GtkTreePath *path);
void file_grid_select_all(FileGrid *grid);
void file_grid_unselect_all(FileGrid *grid);
gboolean file_grid_path_is_selected(FileGrid *grid, GtkTreePath *path);
// The selection as the view keeps it, for another view of the same rows to
// take: handing over every row selected costs no more than handing over none.
typedef struct _FileGridSelection FileGridSelection;
FileGridSelection *file_grid_save_selection(FileGrid *grid);
// Replaces the selection with `saved`, telling of it once.
void file_grid_restore_selection(FileGrid *grid, const FileGridSelection *saved);
void file_grid_selection_free(FileGridSelection *saved);
G_DEFINE_AUTOPTR_CLEANUP_FUNC(FileGridSelection, file_grid_selection_free)

// The keyboard cursor; setting it leaves the selection alone and scrolls it into view.
void file_grid_set_cursor(FileGrid *grid, GtkTreePath *path);
GtkTreePath *file_grid_get_cursor(FileGrid *grid);

void file_grid_item_activated(FileGrid *grid, GtkTreePath *path);

// Dragging from an item offers the selection; "drag-data-get" fills it.
void file_grid_enable_model_drag_source(FileGrid *grid, GdkModifierType start_button_mask,
                                        const GtkTargetEntry *targets, int n_targets,
                                        GdkDragAction actions);

// The texts the item's text cells show, joined by spaces: what the accessible item is named.
char *file_grid_item_text(FileGrid *grid, GtkTreePath *path);

// What an accessible item's description says of its row (for example, that it
// is a folder); null for none, else a string the grid frees.
typedef char *(*FileGridDescribe)(GtkTreeModel *model, GtkTreeIter *iter);
void file_grid_set_describe_func(FileGrid *grid, FileGridDescribe describe);

// For tests: what a list column was given.
const char *file_grid_get_column_title(FileGrid *grid, int column);
int file_grid_get_column_sort_id(FileGrid *grid, int column);
int file_grid_get_column_fixed_width(FileGrid *grid, int column);

G_END_DECLS
