// Pinning and reordering folders by drag and drop onto the places sidebar.
#pragma once

#include <gtk/gtk.h>

// "drag-data-get" of both views: the selected folders' URIs.
void pin_drag_data(GtkWidget *view, GdkDragContext *context, GtkSelectionData *data, guint info,
                   guint time, gpointer user_data);
// The sidebar as drop zone.
gboolean pin_drag_motion(GtkWidget *widget, GdkDragContext *context, gint x, gint y, guint time,
                         gpointer user_data);
void pin_drop(GtkWidget *widget, GdkDragContext *context, gint x, gint y, GtkSelectionData *data,
              guint info, guint time, gpointer user_data);

// For tests: the pin gap at a point of `widget`, -1 outside the pin area.
gint pin_drop_index(GtkWidget *widget, gint x, gint y);
