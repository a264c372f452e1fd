// The window's keys: the file commands, the location entry and zoom, as
// accelerators of the window's actions, so that they follow the key pressed
// whatever layout group is active.
#pragma once

#include <gtk/gtk.h>

// Adds the actions to the window and their keys to the window's application.
void add_shortcuts(GtkApplicationWindow *window);
