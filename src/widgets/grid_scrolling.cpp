#include "widgets/file_grid.h"
#include "widgets/grid_private.h"

#include <algorithm>

// Allocation, the adjustments and scrolling, whatever the layout: it asks the
// layout where items go and how big the content is.

namespace {

void configure_adjustments(FileGrid *grid)
{
    auto *widget = GTK_WIDGET(grid);
    double width = gtk_widget_get_allocated_width(widget);
    double height = grid_view_height(grid);
    if (grid->hadjustment != nullptr) {
        double upper = std::max<double>(width, grid->layout->content_width(grid));
        gtk_adjustment_configure(grid->hadjustment,
                                 std::clamp(gtk_adjustment_get_value(grid->hadjustment), 0.0,
                                            std::max(0.0, upper - width)),
                                 0, upper, width * 0.1, width * 0.9, width);
    }
    if (grid->vadjustment != nullptr) {
        double upper = std::max<double>(height, grid->layout->content_height(grid));
        gtk_adjustment_configure(grid->vadjustment,
                                 std::clamp(gtk_adjustment_get_value(grid->vadjustment), 0.0,
                                            std::max(0.0, upper - height)),
                                 0, upper, grid->layout->row_pitch(grid) / 2.0, height * 0.9,
                                 height);
    }
}

void file_grid_size_allocate(GtkWidget *widget, GtkAllocation *allocation)
{
    auto *grid = FILE_GRID(widget);
    grid->allocation_stale = false;
    gtk_widget_set_allocation(widget, allocation);
    if (gtk_widget_get_realized(widget))
        gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y,
                               allocation->width, allocation->height);
    grid_ensure_measured(grid);
    grid->columns = grid->layout->columns_for(grid, allocation->width);
    list_allocate_header(grid);
    configure_adjustments(grid);
    if (grid->scroll_pending >= 0) {
        int pending = grid->scroll_pending;
        grid->scroll_pending = -1;
        grid_scroll_to(grid, pending);
    }
}

void file_grid_get_preferred_width(GtkWidget *widget, int *minimum, int *natural)
{
    auto *grid = FILE_GRID(widget);
    grid_ensure_measured(grid);
    grid->layout->preferred_width(grid, minimum, natural);
}

void file_grid_get_preferred_height(GtkWidget *widget, int *minimum, int *natural)
{
    auto *grid = FILE_GRID(widget);
    grid_ensure_measured(grid);
    grid->layout->preferred_height(grid, minimum, natural);
}

GtkWidgetClass *parent_class;

// Whatever came from the font or the theme is measured again.
void file_grid_style_updated(GtkWidget *widget)
{
    parent_class->style_updated(widget);
    grid_invalidate_layout(FILE_GRID(widget));
}

// A stack keeps the allocation of a child it hid; it is stale once shown.
void file_grid_map(GtkWidget *widget)
{
    FILE_GRID(widget)->allocation_stale = true;
    parent_class->map(widget);
}

} // namespace

void grid_allocate_if_stale(FileGrid *grid)
{
    if (!grid->allocation_stale)
        return;
    GtkWidget *toplevel = gtk_widget_get_toplevel(GTK_WIDGET(grid));
    if (gtk_widget_is_toplevel(toplevel) && GTK_IS_CONTAINER(toplevel))
        gtk_container_check_resize(GTK_CONTAINER(toplevel));
    grid->allocation_stale = false; // one try: a window that will not lay out stays as it is
}

void grid_scrolling_class_init(GtkWidgetClass *widget_class)
{
    parent_class = GTK_WIDGET_CLASS(g_type_class_peek_parent(widget_class));
    widget_class->map = file_grid_map;
    widget_class->style_updated = file_grid_style_updated;
    widget_class->size_allocate = file_grid_size_allocate;
    widget_class->get_preferred_width = file_grid_get_preferred_width;
    widget_class->get_preferred_height = file_grid_get_preferred_height;
}

int grid_row_count(FileGrid *grid)
{
    int columns = grid->columns;
    return columns > 0 ? (grid->rows->size() + columns - 1) / columns : 0;
}

double grid_scroll_x(FileGrid *grid)
{
    return grid->hadjustment != nullptr ? gtk_adjustment_get_value(grid->hadjustment) : 0;
}

double grid_scroll_y(FileGrid *grid)
{
    double value = grid->vadjustment != nullptr ? gtk_adjustment_get_value(grid->vadjustment) : 0;
    return value - grid->header_height;
}

int grid_view_height(FileGrid *grid)
{
    return std::max(0, gtk_widget_get_allocated_height(GTK_WIDGET(grid)) - grid->header_height);
}

GdkRectangle grid_content_rect(FileGrid *grid, int position)
{
    return grid->layout->rect(grid, position);
}

GdkRectangle grid_widget_rect(FileGrid *grid, int position)
{
    GdkRectangle r = grid_content_rect(grid, position);
    r.x -= static_cast<int>(grid_scroll_x(grid));
    r.y -= static_cast<int>(grid_scroll_y(grid));
    return r;
}

int grid_position_at(FileGrid *grid, double x, double y)
{
    if (grid->columns == 0 || y < grid->header_height)
        return -1;
    int position =
        grid->layout->position_at(grid, x + grid_scroll_x(grid), y + grid_scroll_y(grid));
    return position < grid->rows->size() ? position : -1;
}

void grid_rows_between(FileGrid *grid, double top, double bottom, int *first, int *last)
{
    grid->layout->rows_between(grid, top, bottom, first, last);
}

bool grid_visible_positions(FileGrid *grid, int *first, int *last)
{
    int n_rows = grid->rows->size();
    if (grid->columns == 0 || n_rows == 0)
        return false;
    double top = grid_scroll_y(grid) + grid->header_height;
    double bottom = top + grid_view_height(grid) - 1;
    int first_row = 0, last_row = 0;
    grid_rows_between(grid, top, bottom, &first_row, &last_row);
    if (first_row > last_row)
        return false;
    *first = first_row * grid->columns;
    *last = std::min(n_rows - 1, (last_row + 1) * grid->columns - 1);
    return *first <= *last;
}

int grid_page_rows(FileGrid *grid)
{
    return std::max(1, grid_view_height(grid) / grid->layout->row_pitch(grid));
}

void grid_ensure_measured(FileGrid *grid)
{
    if (grid->measured)
        return;
    grid->layout->measure(grid);
    grid->measured = true;
}

void grid_invalidate_layout(FileGrid *grid)
{
    grid->measured = false;
    gtk_widget_queue_resize(GTK_WIDGET(grid));
}

void grid_scroll_to(FileGrid *grid, int position)
{
    if (position < 0 || position >= grid->rows->size())
        return;
    if (grid->columns == 0 || grid->vadjustment == nullptr) {
        grid->scroll_pending = position;
        return;
    }
    GdkRectangle r = grid_content_rect(grid, position);
    double value = gtk_adjustment_get_value(grid->vadjustment);
    double page = gtk_adjustment_get_page_size(grid->vadjustment);
    if (r.y - grid->row_spacing < value)
        gtk_adjustment_set_value(grid->vadjustment, std::max(0, r.y - grid->margin));
    else if (r.y + r.height + grid->row_spacing > value + page)
        gtk_adjustment_set_value(grid->vadjustment, r.y + r.height + grid->margin - page);
}

void grid_set_adjustment(FileGrid *grid, GtkAdjustment **slot, GtkAdjustment *adjustment)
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
    // A list's header buttons scroll sideways with its rows.
    if (slot == &grid->hadjustment)
        g_signal_connect_swapped(*slot, "value-changed", G_CALLBACK(list_scroll_header), grid);
    configure_adjustments(grid);
}

void grid_rows_changed_extent(FileGrid *grid, int position, int rows_before)
{
    int first = 0, last = -1;
    if (grid->columns == 0)
        return;
    if (grid_row_count(grid) != rows_before)
        gtk_widget_queue_allocate(GTK_WIDGET(grid));
    if (!grid_visible_positions(grid, &first, &last) || position <= last + grid->columns)
        gtk_widget_queue_draw(GTK_WIDGET(grid));
}
