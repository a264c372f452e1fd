// The places sidebar: home, pins, trash, downloads, volumes and mounts.
#pragma once

#include <gtk/gtk.h>

void places_changed(GVolumeMonitor *monitor, gpointer object, gpointer data);
void add_place(const char *label, gpointer target, GMount *mount, gboolean pinned);
void place_open(GtkButton *button, gpointer target);
void volume_done(GObject *volume, GAsyncResult *result, gpointer data);
void detach(GtkButton *button, gpointer mount);
void detached(GObject *mount, GAsyncResult *result, gpointer flag);
gboolean bookmark_context(GtkWidget *button, GdkEventButton *event, gpointer pin);
void pinned_drag_data(GtkWidget *button, GdkDragContext *context, GtkSelectionData *data,
                      guint info, guint time, gpointer pin);
