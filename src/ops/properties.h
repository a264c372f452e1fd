// The Properties dialog and its executable switch.
#pragma once

#include <gtk/gtk.h>

// The mode that lets every class that may read also execute, the owner always.
guint32 allow_execution(guint32 mode);
// The mode with all three execute bits cleared.
guint32 forbid_execution(guint32 mode);

// The dialog's five lines (location, type, size, modified, permissions) for `file`.
char *property_lines(GFile *file, GFileInfo *info);

// Completion of the properties query: builds and shows the dialog.
void properties(GObject *source, GAsyncResult *result, gpointer data);
void properties_response(GtkDialog *dialog, int response, gpointer check_button);
// Completion of the re-query after Apply; `allow` is the requested state.
void executable_mode(GObject *source, GAsyncResult *result, gpointer allow);
void permissions_written(GObject *source, GAsyncResult *result, gpointer data);
