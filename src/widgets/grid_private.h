// What the pieces of the view share: its instance and the calls they make of
// each other. The widget and its public calls are file_grid.cpp; beside it
// grid_scrolling.cpp (allocation and scrolling), grid_input.cpp (keys, clicks,
// the rubber band, the drag source), grid_draw.cpp and grid_accessible.cpp,
// none of which knows where items go: a layout says that (grid_layout.cpp).
// Which rows are selected is a RowSet's business.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "widgets/row_set.h"

// Beside file_grid.h, which the pieces include too; declared again here so
// that the public header and this one need not include each other.
typedef struct _FileGrid FileGrid;

constexpr int grid_item_padding = 6;

// Where a layout puts items. Positions are model rows; rectangles and points
// are in content coordinates (the widget's, plus the scroll offsets). Items
// sit in rows of `columns` each, so a row step moves by `columns` items.
struct ItemLayout {
    void (*measure)(FileGrid *grid); // sets `cells_width` and `cells_height`
    // Items side by side at this width; the layout places its own parts for it too.
    int (*columns_for)(FileGrid *grid, int width);
    GdkRectangle (*rect)(FileGrid *grid, int position);
    int (*position_at)(FileGrid *grid, double x, double y); // -1 between items
    // The first and last rows of items that a band of content y from top to bottom touches.
    void (*rows_between)(FileGrid *grid, double top, double bottom, int *first, int *last);
    int (*content_width)(FileGrid *grid);
    int (*content_height)(FileGrid *grid);
    int (*row_pitch)(FileGrid *grid);
    void (*preferred_width)(FileGrid *grid, int *minimum, int *natural);
    void (*preferred_height)(FileGrid *grid, int *minimum, int *natural);
    // The cells of the row at `iter` in `box`, under the style state the item is drawn in.
    void (*draw_cells)(FileGrid *grid, cairo_t *cr, GtkTreeIter *iter, GdkRectangle box,
                       GtkCellRendererState flags, bool focused);
    bool across; // whether Left and Right step between items
};

extern const ItemLayout grid_item_layout;
extern const ItemLayout list_item_layout;

// A column of the list layout: its cells, drawn by an area of their own, and
// the header button that sorts by it.
struct ListColumn {
    GtkCellArea *area;
    GtkCellAreaContext *context;
    GtkWidget *button;
    GtkWidget *arrow;
    char *title;
    int sort_id;
    int fixed_width; // -1: the column takes the width the others leave
    int x;           // as allocated, in content coordinates
    int width;
};

struct _FileGrid {
    GtkContainer parent_instance;

    const ItemLayout *layout;
    GtkTreeModel *model;
    RowSet *rows; // every row of `model`, with the selected ones marked
    char *(*describe)(GtkTreeModel *model, GtkTreeIter *iter);
    gulong model_handlers[5];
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

    bool measured;
    int cells_width;
    int cells_height;
    int columns; // 0 until allocated

    std::vector<ListColumn> *list_columns; // the list layout's, else empty
    int header_height;                    // of the list's header buttons, above the content

    int cursor; // positions, -1 for none
    int anchor;
    int scroll_pending; // a position to bring into view once the layout is known
    bool allocation_stale; // mapped again and not allocated since

    bool pressed;
    int press_row;
    double press_x;
    double press_y;
    bool select_on_release;
    bool rubber;
    double rubber_x0, rubber_y0, rubber_x1, rubber_y1; // content coordinates
    GHashTable
        *rubber_prior; // position + 1 -> 2 if it was selected before the band reached it, else 1

    GtkTargetList *drag_targets;
    GdkModifierType drag_mask;
    GdkDragAction drag_actions;

    AtkObject *accessible; // weak: set by the accessible itself
    AtkObject *focus_item;
    // Rows inserted since the accessible last told of insertions, and where
    // the first of them went; told from an idle so a streaming folder costs
    // one signal per main-loop turn, not one per row.
    int inserted_untold;
    int inserted_at;
    guint inserted_idle;
};

// file_grid.cpp: positions and the selection as the selection mode allows it.
// Each selecting call returns whether the selection changed, and tells no one:
// `grid_selection_changed` does, once the caller is done.
GtkTreePath *grid_path_of(int position);
int grid_path_position(FileGrid *grid, GtkTreePath *path);
bool grid_select_position(FileGrid *grid, int position, bool selected);
bool grid_select_range(FileGrid *grid, int from, int to);
void grid_selection_changed(FileGrid *grid);
void grid_set_cursor_position(FileGrid *grid, int position);
// Brings the item into view now, and again after a layout that is pending.
void grid_scroll_to_laid_out(FileGrid *grid, int position);

// grid_scrolling.cpp: allocation, the adjustments and scrolling for any
// layout, and the layout's geometry as the other pieces ask for it. Every
// item has the one size measured from the cells, so an item's place follows
// from its position alone.
void grid_scrolling_class_init(GtkWidgetClass *widget_class);
int grid_row_count(FileGrid *grid);
// The content coordinates at the widget's left and top edges: the scroll
// offsets, less the header above the content.
double grid_scroll_x(FileGrid *grid);
double grid_scroll_y(FileGrid *grid);
int grid_view_height(FileGrid *grid); // of the content shown, below the header
GdkRectangle grid_content_rect(FileGrid *grid, int position); // in content coordinates
GdkRectangle grid_widget_rect(FileGrid *grid, int position);  // in the widget's
int grid_position_at(FileGrid *grid, double x, double y);
void grid_rows_between(FileGrid *grid, double top, double bottom, int *first, int *last);
bool grid_visible_positions(FileGrid *grid, int *first, int *last);
int grid_page_rows(FileGrid *grid);
// Lays the window out now if this view was shown and not yet allocated, so
// that a key pressed in between steps by the rows about to be shown.
void grid_allocate_if_stale(FileGrid *grid);
void grid_ensure_measured(FileGrid *grid);
void grid_invalidate_layout(FileGrid *grid);
void grid_scroll_to(FileGrid *grid, int position);
void grid_set_adjustment(FileGrid *grid, GtkAdjustment **slot, GtkAdjustment *adjustment);
// After rows came or went at `position`, when there were `rows_before` rows of items.
void grid_rows_changed_extent(FileGrid *grid, int position, int rows_before);

// list_layout.cpp: the header and its buttons, and which areas draw a row's cells.
void list_allocate_header(FileGrid *grid);
void list_show_sort(FileGrid *grid);
void list_scroll_header(FileGrid *grid); // after a sideways scroll
std::vector<GtkCellArea *> grid_areas(FileGrid *grid);

// grid_input.cpp
void grid_input_class_init(GtkWidgetClass *widget_class);
void grid_end_rubber_band(FileGrid *grid);

// grid_draw.cpp: the view, its rubber band, and each item's background and state.
void grid_draw_class_init(GtkWidgetClass *widget_class);
void grid_draw_item(FileGrid *grid, cairo_t *cr, GtkTreeIter *iter, int position, GdkRectangle box);

// grid_accessible.cpp: the items exist only while a client holds them.
GType grid_accessible_get_type();
GType list_accessible_get_type(); // a table of rows holding cells
void grid_accessible_selection_changed(FileGrid *grid);
void grid_accessible_focus_changed(FileGrid *grid);
void grid_accessible_item_gone(FileGrid *grid, gpointer item, int position);
void grid_accessible_row_inserted(FileGrid *grid, int position);
// Tells now of insertions not yet told, before anything moves the rows again.
void grid_accessible_tell_inserted(FileGrid *grid);
void grid_accessible_row_changed(FileGrid *grid, GtkTreeIter *iter);
// The model was replaced: every item a client holds is defunct.
void grid_accessible_model_changed(FileGrid *grid, const std::vector<gpointer> &items);
