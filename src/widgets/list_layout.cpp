#include "widgets/file_grid.h"
#include "widgets/grid_private.h"

#include <algorithm>

// The list layout: one item per row, all rows as tall as the first, its
// cells in columns under header buttons. A fixed-width column keeps its
// width; the others share what the fixed ones leave.

namespace {

constexpr int min_flexible_width = 40;

int row_height(FileGrid *grid)
{
    return grid->cells_height;
}

int content_width(FileGrid *grid)
{
    int width = 0;
    for (const ListColumn &column : *grid->list_columns)
        width += column.fixed_width >= 0 ? column.fixed_width : min_flexible_width;
    return width;
}

void measure(FileGrid *grid)
{
    auto *widget = GTK_WIDGET(grid);
    GtkTreeIter iter;
    bool has_row = grid->rows->iter_at(0, &iter);
    int height = 1;
    for (ListColumn &column : *grid->list_columns) {
        gtk_cell_area_context_reset(column.context);
        if (has_row)
            gtk_cell_area_apply_attributes(column.area, grid->model, &iter, FALSE, FALSE);
        int minimum = 0, natural = 0;
        gtk_cell_area_get_preferred_height(column.area, column.context, widget, &minimum,
                                           &natural);
        height = std::max(height, natural);
    }
    grid->cells_width = content_width(grid);
    grid->cells_height = height;
}

int columns_for(FileGrid *grid, int width)
{
    int fixed = 0, flexible = 0;
    for (const ListColumn &column : *grid->list_columns) {
        if (column.fixed_width >= 0)
            fixed += column.fixed_width;
        else
            flexible++;
    }
    int share = flexible > 0 ? std::max(min_flexible_width, (width - fixed) / flexible) : 0;
    bool rtl = gtk_widget_get_direction(GTK_WIDGET(grid)) == GTK_TEXT_DIR_RTL;
    int total = std::max(width, fixed + flexible * share);
    int x = 0;
    for (ListColumn &column : *grid->list_columns) {
        column.width = column.fixed_width >= 0 ? column.fixed_width : share;
        column.x = rtl ? total - x - column.width : x;
        x += column.width;
        gtk_cell_area_context_allocate(column.context, column.width, grid->cells_height);
    }
    return 1;
}

GdkRectangle rect(FileGrid *grid, int position)
{
    int width = std::max(gtk_widget_get_allocated_width(GTK_WIDGET(grid)), content_width(grid));
    return GdkRectangle{0, position * row_height(grid), width, row_height(grid)};
}

int position_at(FileGrid *grid, double x, double y)
{
    if (x < 0 || y < 0 || x >= rect(grid, 0).width)
        return -1;
    return static_cast<int>(y) / row_height(grid);
}

void rows_between(FileGrid *grid, double top, double bottom, int *first, int *last)
{
    *first = std::max(0, static_cast<int>(std::max(0.0, top)) / row_height(grid));
    *last = std::min(static_cast<int>(std::max(0.0, bottom)) / row_height(grid),
                     grid->rows->size() - 1);
}

int content_height(FileGrid *grid)
{
    return grid->rows->size() * row_height(grid);
}

void preferred_width(FileGrid *grid, int *minimum, int *natural)
{
    *minimum = *natural = content_width(grid);
}

void preferred_height(FileGrid *grid, int *minimum, int *natural)
{
    *minimum = *natural = grid->header_height + row_height(grid);
}

void draw_cells(FileGrid *grid, cairo_t *cr, GtkTreeIter *iter, GdkRectangle box,
                GtkCellRendererState flags, bool focused)
{
    auto *widget = GTK_WIDGET(grid);
    for (ListColumn &column : *grid->list_columns) {
        gtk_cell_area_apply_attributes(column.area, grid->model, iter, FALSE, FALSE);
        GdkRectangle cells{box.x + column.x, box.y, column.width, box.height};
        gtk_cell_area_render(column.area, column.context, widget, cr, &cells, &cells, flags,
                             FALSE);
    }
    // One ring around the whole row, as a tree view draws it.
    if (focused)
        gtk_render_focus(gtk_widget_get_style_context(widget), cr, box.x, box.y, box.width,
                         box.height);
}

} // namespace

const ItemLayout list_item_layout = {
    .measure = measure,
    .columns_for = columns_for,
    .rect = rect,
    .position_at = position_at,
    .rows_between = rows_between,
    .content_width = content_width,
    .content_height = content_height,
    .row_pitch = row_height,
    .preferred_width = preferred_width,
    .preferred_height = preferred_height,
    .draw_cells = draw_cells,
    .across = false,
};

void list_allocate_header(FileGrid *grid)
{
    if (grid->list_columns->empty())
        return;
    int height = 0;
    for (const ListColumn &column : *grid->list_columns) {
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_height(column.button, &minimum, &natural);
        height = std::max(height, natural);
    }
    if (height != grid->header_height) {
        grid->header_height = height;
        gtk_widget_queue_draw(GTK_WIDGET(grid));
    }
    int scroll_x = static_cast<int>(grid_scroll_x(grid));
    for (const ListColumn &column : *grid->list_columns) {
        GtkRequisition minimum;
        gtk_widget_get_preferred_size(column.button, &minimum, nullptr);
        GtkAllocation allocation{column.x - scroll_x, 0, std::max(column.width, minimum.width),
                                 height};
        gtk_widget_size_allocate(column.button, &allocation);
    }
}

void list_scroll_header(FileGrid *grid)
{
    if (!grid->list_columns->empty())
        gtk_widget_queue_allocate(GTK_WIDGET(grid));
}

// The arrow shows on the column the model is sorted by, pointing as a tree view's does.
void list_show_sort(FileGrid *grid)
{
    int sort_id = GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID;
    GtkSortType order = GTK_SORT_ASCENDING;
    if (grid->model != nullptr && GTK_IS_TREE_SORTABLE(grid->model))
        gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(grid->model), &sort_id, &order);
    for (const ListColumn &column : *grid->list_columns) {
        bool sorted = grid->model != nullptr && column.sort_id >= 0 && column.sort_id == sort_id;
        gtk_image_set_from_icon_name(
            GTK_IMAGE(column.arrow),
            order == GTK_SORT_ASCENDING ? "pan-down-symbolic" : "pan-up-symbolic",
            GTK_ICON_SIZE_BUTTON);
        gtk_widget_set_visible(column.arrow, sorted);
    }
}

std::vector<GtkCellArea *> grid_areas(FileGrid *grid)
{
    if (grid->list_columns->empty())
        return {grid->area};
    std::vector<GtkCellArea *> areas;
    for (const ListColumn &column : *grid->list_columns)
        areas.push_back(column.area);
    return areas;
}
