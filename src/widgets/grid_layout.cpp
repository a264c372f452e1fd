#include "widgets/file_grid.h"
#include "widgets/grid_private.h"

#include <algorithm>

// The grid layout: items of one size, measured from the cells stacked over
// each other, in as many columns as the width holds, mirrored right to left.

namespace {

int item_width(FileGrid *grid)
{
    return grid->cells_width + 2 * grid_item_padding;
}

int item_height(FileGrid *grid)
{
    return grid->cells_height + 2 * grid_item_padding;
}

int pitch_x(FileGrid *grid)
{
    return item_width(grid) + grid->column_spacing;
}

int pitch_y(FileGrid *grid)
{
    return item_height(grid) + grid->row_spacing;
}

int content_height(FileGrid *grid)
{
    int rows = grid_row_count(grid);
    if (rows == 0)
        return 2 * grid->margin;
    return 2 * grid->margin + rows * item_height(grid) + (rows - 1) * grid->row_spacing;
}

int content_width(FileGrid *grid)
{
    int columns = std::max(grid->columns, 1);
    return 2 * grid->margin + columns * item_width(grid) + (columns - 1) * grid->column_spacing;
}

bool rtl(FileGrid *grid)
{
    return gtk_widget_get_direction(GTK_WIDGET(grid)) == GTK_TEXT_DIR_RTL;
}

int column_of(FileGrid *grid, int position)
{
    int column = position % grid->columns;
    if (rtl(grid))
        column = grid->columns - 1 - column;
    return column;
}

// The column a content x falls in (-1 for margins and spacing), and the row of a content y.
int column_at(FileGrid *grid, double x)
{
    if (rtl(grid))
        x -= std::max(0, gtk_widget_get_allocated_width(GTK_WIDGET(grid)) - content_width(grid));
    double inside = x - grid->margin;
    if (inside < 0)
        return -1;
    int column = static_cast<int>(inside) / pitch_x(grid);
    if (column >= grid->columns || static_cast<int>(inside) % pitch_x(grid) >= item_width(grid))
        return -1;
    if (rtl(grid))
        column = grid->columns - 1 - column;
    return column;
}

int row_at(FileGrid *grid, double y)
{
    double inside = y - grid->margin;
    if (inside < 0)
        return -1;
    int row = static_cast<int>(inside) / pitch_y(grid);
    if (static_cast<int>(inside) % pitch_y(grid) >= item_height(grid))
        return -1;
    return row;
}

void measure(FileGrid *grid)
{
    auto *widget = GTK_WIDGET(grid);
    gtk_cell_area_context_reset(grid->area_context);
    // Renderers without a fixed size are measured on the first row, which
    // stands for all: items have one size.
    GtkTreeIter iter;
    if (grid->rows->iter_at(0, &iter))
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
}

int columns_for(FileGrid *grid, int width)
{
    int usable = width - 2 * grid->margin + grid->column_spacing;
    return std::max(1, usable / pitch_x(grid));
}

GdkRectangle rect(FileGrid *grid, int position)
{
    int row = position / grid->columns;
    int left = grid->margin + column_of(grid, position) * pitch_x(grid);
    if (rtl(grid))
        left += std::max(0, gtk_widget_get_allocated_width(GTK_WIDGET(grid)) - content_width(grid));
    return GdkRectangle{left, grid->margin + row * pitch_y(grid), item_width(grid),
                        item_height(grid)};
}

int position_at(FileGrid *grid, double x, double y)
{
    int column = column_at(grid, x);
    int row = row_at(grid, y);
    if (column < 0 || row < 0)
        return -1;
    return row * grid->columns + column;
}

void rows_between(FileGrid *grid, double top, double bottom, int *first, int *last)
{
    int height = item_height(grid), pitch = pitch_y(grid);
    *first = std::max(0, static_cast<int>((top - grid->margin - height) / pitch) + 1);
    if (top - grid->margin < height)
        *first = 0;
    *last = static_cast<int>(std::max(0.0, bottom - grid->margin) / pitch);
    *last = std::min(*last, grid_row_count(grid) - 1);
}

void preferred_width(FileGrid *grid, int *minimum, int *natural)
{
    *minimum = 2 * grid->margin + item_width(grid);
    *natural = 2 * grid->margin + 3 * item_width(grid) + 2 * grid->column_spacing;
}

void preferred_height(FileGrid *grid, int *minimum, int *natural)
{
    *minimum = 2 * grid->margin + item_height(grid);
    *natural = *minimum;
}

void draw_cells(FileGrid *grid, cairo_t *cr, GtkTreeIter *iter, GdkRectangle box,
                GtkCellRendererState flags, bool focused)
{
    gtk_cell_area_apply_attributes(grid->area, grid->model, iter, FALSE, FALSE);
    GdkRectangle cells{box.x + grid_item_padding, box.y + grid_item_padding, grid->cells_width,
                       grid->cells_height};
    // The area draws the focus ring itself, around its cells, as an icon view's does.
    gtk_cell_area_render(grid->area, grid->area_context, GTK_WIDGET(grid), cr, &box, &cells, flags,
                         focused);
}

} // namespace

const ItemLayout grid_item_layout = {
    .measure = measure,
    .columns_for = columns_for,
    .rect = rect,
    .position_at = position_at,
    .rows_between = rows_between,
    .content_width = content_width,
    .content_height = content_height,
    .row_pitch = pitch_y,
    .preferred_width = preferred_width,
    .preferred_height = preferred_height,
    .draw_cells = draw_cells,
    .across = true,
};
