// The two views of the file model: switching, zoom, selection and activation.
#pragma once

#include <gtk/gtk.h>

void change_view(GtkCheckMenuItem *item, gpointer mode);
void zoom_view(int delta);
GList *selected_paths();
GPtrArray *selection();
void open_path(GtkTreePath *path);
void activated(GtkTreeView *view, GtkTreePath *path, GtkTreeViewColumn *column, gpointer data);
void grid_activated(GtkIconView *view, GtkTreePath *path, gpointer data);
void launched(GObject *source, GAsyncResult *result, gpointer data);
// Selects the entries of `folder` with these names as the listing brings them in.
void select_when_listed(GFile *folder, const char *const *names);
