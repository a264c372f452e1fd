#include "browse/name_renderer.h"

struct _NameRenderer {
    GtkCellRendererText parent_instance;
};

G_DEFINE_TYPE(NameRenderer, name_renderer, GTK_TYPE_CELL_RENDERER_TEXT)

namespace {

// What a line of text in `font` takes, as the cell counts its lines.
int line_height(PangoContext *context, const PangoFontDescription *font)
{
    PangoFontMetrics *metrics = pango_context_get_metrics(context, font, nullptr);
    int line = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics) +
                            pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    return line;
}

// The layout of `text` in the inner `width` × `height` of the cell, as many
// lines as fit, the last ellipsized.
PangoLayout *name_layout(GtkCellRenderer *cell, GtkWidget *widget, const char *text, int width,
                         int height)
{
    PangoAlignment alignment = PANGO_ALIGN_CENTER;
    g_object_get(cell, "alignment", &alignment, nullptr);
    PangoLayout *layout = gtk_widget_create_pango_layout(widget, text != nullptr ? text : "");
    pango_layout_set_width(layout, MAX(width, 1) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout, alignment);
    // A hyphen where a file name breaks would read as part of the name.
    PangoAttrList *attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);

    PangoContext *context = pango_layout_get_context(layout);
    int line = line_height(context, pango_context_get_font_description(context));
    // A negative height counts lines.
    pango_layout_set_height(layout, -MAX(1, height / MAX(line, 1)));
    return layout;
}

void inner_area(GtkCellRenderer *cell, const GdkRectangle *area, GdkRectangle *inner)
{
    int xpad = 0, ypad = 0;
    gtk_cell_renderer_get_padding(cell, &xpad, &ypad);
    *inner = {area->x + xpad, area->y + ypad, area->width - 2 * xpad, area->height - 2 * ypad};
}

GtkStateFlags state_of(GtkWidget *widget, GtkCellRendererState flags)
{
    // Selection and hover set on the widget describe the whole view, so both are cleared and taken
    // from this cell's flags instead.
    auto state = static_cast<GtkStateFlags>(gtk_widget_get_state_flags(widget) &
                                            ~(GTK_STATE_FLAG_SELECTED | GTK_STATE_FLAG_PRELIGHT));
    if (flags & GTK_CELL_RENDERER_SELECTED)
        state = static_cast<GtkStateFlags>(state | GTK_STATE_FLAG_SELECTED);
    if (flags & GTK_CELL_RENDERER_PRELIT)
        state = static_cast<GtkStateFlags>(state | GTK_STATE_FLAG_PRELIGHT);
    if (flags & GTK_CELL_RENDERER_INSENSITIVE)
        state = static_cast<GtkStateFlags>(state | GTK_STATE_FLAG_INSENSITIVE);
    return state;
}

void render(GtkCellRenderer *cell, cairo_t *cr, GtkWidget *widget, const GdkRectangle *,
            const GdkRectangle *cell_area, GtkCellRendererState flags)
{
    g_autofree char *text = nullptr;
    g_object_get(cell, "text", &text, nullptr);
    if (text == nullptr)
        return;
    GdkRectangle inner;
    inner_area(cell, cell_area, &inner);
    g_autoptr(PangoLayout) layout = name_layout(cell, widget, text, inner.width, inner.height);

    int height = 0;
    pango_layout_get_pixel_size(layout, nullptr, &height);
    float yalign = 0.5;
    gtk_cell_renderer_get_alignment(cell, nullptr, &yalign);
    // Only spare height is shared out: 38 pixels around a text of 18 leave 20, and an alignment of
    // 0.5 moves it down by 10. Text taller than the cell starts at the top.
    int y = inner.y + static_cast<int>(yalign * static_cast<float>(MAX(inner.height - height, 0)));

    GtkStyleContext *style = gtk_widget_get_style_context(widget);
    // The style context belongs to the widget, so the cell's state must be undone by the matching
    // restore below.
    gtk_style_context_save(style);
    gtk_style_context_set_state(style, state_of(widget, flags));
    cairo_save(cr);
    gdk_cairo_rectangle(cr, cell_area);
    cairo_clip(cr);
    gtk_render_layout(style, cr, inner.x, y, layout);
    cairo_restore(cr);
    gtk_style_context_restore(style);
}

} // namespace

static void name_renderer_class_init(NameRendererClass *klass)
{
    // Only drawing is replaced; size requests still come from the stock text renderer.
    GTK_CELL_RENDERER_CLASS(klass)->render = render;
}

static void name_renderer_init(NameRenderer *)
{
}

GtkCellRenderer *name_renderer_new()
{
    return GTK_CELL_RENDERER(g_object_new(NAME_TYPE_RENDERER, nullptr));
}

// Takes the full cell size, padding included, as render does. The area's origin is zero because
// only its size affects the layout.
gboolean name_renderer_fits(GtkCellRenderer *cell, GtkWidget *widget, const char *text, int width,
                            int height)
{
    g_return_val_if_fail(NAME_IS_RENDERER(cell), TRUE);
    GdkRectangle area = {0, 0, width, height}, inner;
    inner_area(cell, &area, &inner);
    g_autoptr(PangoLayout) layout = name_layout(cell, widget, text, inner.width, inner.height);
    return !pango_layout_is_ellipsized(layout);
}

int name_renderer_height_for_lines(GtkCellRenderer *cell, GtkWidget *widget, int lines)
{
    g_return_val_if_fail(NAME_IS_RENDERER(cell), 0);
    g_return_val_if_fail(GTK_IS_WIDGET(widget), 0);
    GtkStyleContext *style = gtk_widget_get_style_context(widget);
    PangoFontDescription *font = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_FONT, &font,
                          nullptr);
    int line = line_height(gtk_widget_get_pango_context(widget), font);
    pango_font_description_free(font);
    int xpad = 0, ypad = 0;
    gtk_cell_renderer_get_padding(cell, &xpad, &ypad);
    return lines * line + 2 * ypad;
}
