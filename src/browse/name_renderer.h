// The grid's name cell: a text renderer that wraps a long name onto as many
// lines as its height holds and ellipsizes only the last, where the stock one
// gives a wrapped, ellipsized text a single line.
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define NAME_TYPE_RENDERER (name_renderer_get_type())
G_DECLARE_FINAL_TYPE(NameRenderer, name_renderer, NAME, RENDERER, GtkCellRendererText)

GtkCellRenderer *name_renderer_new();

// Whether `text` shows whole in a cell of this size drawn for `widget`.
gboolean name_renderer_fits(GtkCellRenderer *cell, GtkWidget *widget, const char *text, int width,
                            int height);

// The height of a cell that holds `lines` lines of `widget`'s own font.
int name_renderer_height_for_lines(GtkCellRenderer *cell, GtkWidget *widget, int lines);

G_END_DECLS
