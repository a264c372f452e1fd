// Shared by the lazy list and its accessible; no other file includes it.
#pragma once

#include <gtk/gtk.h>

typedef struct _LazyList LazyList;

GType lazy_list_accessible_get_type();

// The row at `index`, made now if it was not, and kept from then on: what a
// screen reader was given must not vanish under it.
GtkWidget *lazy_list_hold_row(LazyList *list, guint index);
