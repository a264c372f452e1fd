// The places sidebar: home, pins, trash, downloads, volumes and mounts.
#pragma once

#include <gtk/gtk.h>

#include "widgets/lazy_list.h"

// Takes the volume monitor, follows its volumes and mounts and fills the sidebar.
void watch_places();
// Stops following the volume monitor, when the sidebar is gone.
void stop_places();

// Rebuilds the sidebar from the home folder, the pins and the volume monitor;
// the volume monitor's signal handler, so the last two arguments are unused.
void places_changed(GVolumeMonitor *monitor, gpointer object, gpointer data);

// Pins follow a folder renamed or moved from `from` to `to` in this window:
// they are saved, and the sidebar rebuilt, when one named it or a place inside.
void folder_moved(GFile *from, GFile *to);

// The sidebar's rows are numbered as the pin gaps count them: Home 0, the
// pins 1 to n, Trash n + 1, then Downloads, the volumes and the mounts.
// Gives the focus to the row at `index`, scrolled into view.
void focus_sidebar_row(guint index);
// The row at `index`, made now if it was not yet; null past the last.
GtkWidget *sidebar_row(guint index);
// The list of pinned rows, of which only those near the view are made.
LazyList *pinned_places();

// For tests: "Remove Bookmark" of a pinned row's menu, `folder` a GFile.
void remove_pin(GtkMenuItem *item, gpointer folder);
