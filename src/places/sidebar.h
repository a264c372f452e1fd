// The places sidebar: home, pins, trash, downloads, volumes and mounts.
#pragma once

#include <gtk/gtk.h>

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

// For tests: "Remove Bookmark" of a pinned row's menu, `folder` a GFile.
void remove_pin(GtkMenuItem *item, gpointer folder);
