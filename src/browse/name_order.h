// Name order of the file model: collation order, compared through keys made
// once per row rather than collating the names on every comparison.
#pragma once

#include <gtk/gtk.h>

// Makes COL_NAME sort `store` in collation order; the store owns the key cache.
void order_names(GtkListStore *store);

// Finds the row named `name` (by COL_NAME, byte for byte): by bisection while
// the store is in name order, else by a walk through it.
bool find_name(GtkListStore *store, const char *name, GtkTreeIter *iter);

// Calls `insert`, which inserts rows into the store at the positions that name
// order gives them (the caller knows them), without the store comparing names
// to find those positions again.
void insert_in_place(void (*insert)(gpointer data), gpointer data);
