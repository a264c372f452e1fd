// What a screen reader is told of the window's parts that take no part in
// the focus as such: the status line and the sidebar's divider.
#pragma once

#include <gtk/gtk.h>

// Packs `label` into a status bar that reads each new text out as it shows.
GtkWidget *spoken_status_bar(GtkLabel *label);
// Keeps the divider's position from being read out whenever the focus enters
// one of its panes; while the divider has the focus, it is read as usual.
void quiet_divider(GtkPaned *paned);
