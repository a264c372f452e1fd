// A column of rows of one height, each a widget of its own that is made only
// as it comes near the visible part of the scrolled window around the list,
// and let go when it leaves (unless it holds the focus): a list of any length
// costs what a screenful costs. Rows are numbered from 0, top to bottom.
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define LAZY_TYPE_LIST (lazy_list_get_type())
G_DECLARE_FINAL_TYPE(LazyList, lazy_list, LAZY, LIST, GtkContainer)

// Makes the widget of row `index`; the list shows it and owns it from then on.
typedef GtkWidget *(*LazyListMakeRow)(LazyList *list, guint index, gpointer data);

GtkWidget *lazy_list_new(LazyListMakeRow make_row, gpointer data, GDestroyNotify destroy_data);

// Lets go of every row made and numbers `count` rows anew.
void lazy_list_set_count(LazyList *list, guint count);
guint lazy_list_get_count(LazyList *list);
void lazy_list_set_spacing(LazyList *list, int spacing);

// The row at `index`, made now if it was not; null past the end.
GtkWidget *lazy_list_get_row(LazyList *list, guint index);
// The index of `row`, -1 when it is no row of the list.
gint lazy_list_get_index(LazyList *list, GtkWidget *row);
// Where row `index` is, made or not, in the list's own coordinates.
void lazy_list_get_row_area(LazyList *list, guint index, GdkRectangle *area);
// Scrolls row `index` into view and gives it the focus.
void lazy_list_focus_row(LazyList *list, guint index);

G_END_DECLS
