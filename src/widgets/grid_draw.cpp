#include "widgets/file_grid.h"
#include "widgets/grid_private.h"

#include <algorithm>
#include <cmath>

namespace {

// Only the items inside the clip are drawn, each from its position alone.
gboolean file_grid_draw(GtkWidget *widget, cairo_t *cr)
{
    auto *grid = FILE_GRID(widget);
    GtkStyleContext *style = gtk_widget_get_style_context(widget);
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    gtk_render_background(style, cr, 0, 0, width, height);
    for (const ListColumn &column : *grid->list_columns)
        gtk_container_propagate_draw(GTK_CONTAINER(grid), column.button, cr);
    if (grid->model == nullptr || grid->columns == 0)
        return FALSE;
    grid_ensure_measured(grid);

    // Rows scroll under the header, never over it.
    cairo_save(cr);
    cairo_rectangle(cr, 0, grid->header_height, width, height - grid->header_height);
    cairo_clip(cr);
    GdkRectangle clip{0, 0, width, height};
    gdk_cairo_get_clip_rectangle(cr, &clip);
    double top = grid_scroll_y(grid) + clip.y;
    int first_row = 0, last_row = -1;
    grid_rows_between(grid, top, top + clip.height - 1, &first_row, &last_row);
    int first = first_row * grid->columns;
    GtkTreeIter iter;
    if (first_row <= last_row && grid->rows->iter_at(first, &iter)) {
        int last = std::min(grid->rows->size() - 1, (last_row + 1) * grid->columns - 1);
        for (int i = first; i <= last; i++) {
            grid_draw_item(grid, cr, &iter, i, grid_widget_rect(grid, i));
            if (!gtk_tree_model_iter_next(grid->model, &iter))
                break;
        }
    }

    if (grid->rubber) {
        double x0 = std::min(grid->rubber_x0, grid->rubber_x1) - grid_scroll_x(grid);
        double y0 = std::min(grid->rubber_y0, grid->rubber_y1) - grid_scroll_y(grid);
        double w = std::abs(grid->rubber_x1 - grid->rubber_x0);
        double h = std::abs(grid->rubber_y1 - grid->rubber_y0);
        gtk_style_context_save(style);
        gtk_style_context_add_class(style, GTK_STYLE_CLASS_RUBBERBAND);
        gtk_render_background(style, cr, x0, y0, w, h);
        gtk_render_frame(style, cr, x0, y0, w, h);
        gtk_style_context_restore(style);
    }
    cairo_restore(cr);
    return FALSE;
}

} // namespace

void grid_draw_class_init(GtkWidgetClass *widget_class)
{
    widget_class->draw = file_grid_draw;
}

void grid_draw_item(FileGrid *grid, cairo_t *cr, GtkTreeIter *iter, int position, GdkRectangle box)
{
    auto *widget = GTK_WIDGET(grid);
    GtkStyleContext *style = gtk_widget_get_style_context(widget);
    bool selected = grid->rows->selected(iter);
    bool focused = position == grid->cursor && gtk_widget_has_visible_focus(widget);

    GtkStateFlags state = gtk_widget_get_state_flags(widget);
    state =
        static_cast<GtkStateFlags>(state & ~(GTK_STATE_FLAG_SELECTED | GTK_STATE_FLAG_PRELIGHT));
    if (selected)
        state = static_cast<GtkStateFlags>(state | GTK_STATE_FLAG_SELECTED);

    gtk_style_context_save(style);
    gtk_style_context_set_state(style, state);
    if (selected) {
        gtk_render_background(style, cr, box.x, box.y, box.width, box.height);
        gtk_render_frame(style, cr, box.x, box.y, box.width, box.height);
    }
    gtk_style_context_restore(style);

    int flags = selected ? GTK_CELL_RENDERER_SELECTED : 0;
    if (focused)
        flags |= GTK_CELL_RENDERER_FOCUSED;
    gtk_style_context_save(style);
    gtk_style_context_set_state(style, state);
    grid->layout->draw_cells(grid, cr, iter, box, static_cast<GtkCellRendererState>(flags), focused);
    gtk_style_context_restore(style);
}
