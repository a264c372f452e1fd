// The Properties dialog and its executable switch.
#pragma once

#include <gtk/gtk.h>

// Completion of the properties query: builds and shows the dialog.
void properties(GObject *source, GAsyncResult *result, gpointer data);
