// Cell data functions through which both views draw the file model.
#pragma once

#include <gtk/gtk.h>

void row_name(GtkCellLayout *layout, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
              gpointer data);
void row_icon(GtkCellLayout *layout, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
              gpointer data);
void row_details(GtkCellLayout *layout, GtkCellRenderer *cell, GtkTreeModel *model,
                 GtkTreeIter *iter, gpointer data);
void grid_name(GtkCellLayout *layout, GtkCellRenderer *cell, GtkTreeModel *model,
               GtkTreeIter *iter, gpointer data);
void grid_icon(GtkCellLayout *layout, GtkCellRenderer *cell, GtkTreeModel *model,
               GtkTreeIter *iter, gpointer data);

// The name a row shows: its display name, else its file-system name. Free it.
char *shown_name(GtkTreeModel *model, GtkTreeIter *iter);

// What a row is, for a screen reader: "Folder" or "File". Free it.
char *row_kind(GtkTreeModel *model, GtkTreeIter *iter);
