// The two views of the file model: switching, zoom, selection and activation.
#pragma once

#include <gtk/gtk.h>

#include "widgets/file_grid.h"

void change_view(GtkCheckMenuItem *item, gpointer mode);
void zoom_view(int delta);
// Sizes the grid's name cell for the grid's font; its "style-updated" handler.
void size_grid_text(FileGrid *grid);
// The selected entries of the view shown, as files of the current folder, top down.
GPtrArray *selection();
// "query-tooltip" of the list: the whole name of a row whose name is cut.
gboolean row_tooltip(GtkWidget *view, int x, int y, gboolean keyboard, GtkTooltip *tooltip,
                     gpointer data);
// "query-tooltip" of the grid: the whole name of an item whose name is cut.
gboolean item_tooltip(GtkWidget *view, int x, int y, gboolean keyboard, GtkTooltip *tooltip,
                      gpointer data);
// "item-activated" of either view.
void grid_activated(FileGrid *view, GtkTreePath *path, gpointer data);
// Opens `file` in its default application; a failure is told while the window stays.
void open_default(GFile *file);
// The selected row the keyboard stands on in the view shown: the cursor when
// it is selected, else the first selected row; null when nothing is selected.
GtkTreePath *focused_selection();
// Puts the cursor of the focused view on its first item when it has none, so
// arrow keys start there and a screen reader has an item to announce.
void place_cursor();
// Makes `path` the cursor and the only selected row of the view shown, in sight.
void focus_row(GtkTreePath *path);
// Gives the keyboard focus, and with it a screen reader's, to the view shown.
void focus_view();
// The name of the entry the cursor comes to rest on once the selected entries
// have gone from the view shown, or null when none would be left.
char *cursor_after_removal();
// Right-clicking outside the selection makes the item under the pointer of
// `view` the selection; returns that item's path, or null over empty space.
GtkTreePath *select_under_pointer(GtkWidget *view, int x, int y);
// Where a menu for `path` goes: its item's area in the window returned, or
// the view's corner when `path` is null.
GdkWindow *item_area(GtkWidget *view, GtkTreePath *path, GdkRectangle *area);
// Selects the entries of `folder` with these names as the listing brings them
// in, the cursor on the first of them.
void select_when_listed(GFile *folder, const char *const *names);
// Puts the cursor, and no selection, on the entry `name` of `folder` once listed.
void point_when_listed(GFile *folder, const char *name);

// For tests: the selected rows of the view shown, top down.
GList *selected_paths();
