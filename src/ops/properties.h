// The Properties dialog and its executable switch.
#pragma once

#include <gtk/gtk.h>

// Opens the Properties dialog of `file` once its details have been read, or
// presents the one already open for it. False, doing nothing, when too many
// Properties windows are open or on their way.
bool show_properties(GFile *file);

// For tests: the mode arithmetic, the dialog's text and the query's completion.
// The mode that lets every class that may read also execute, the owner always.
guint32 allow_execution(guint32 mode);
// The mode with all three execute bits cleared.
guint32 forbid_execution(guint32 mode);
// The dialog's five lines (location, type, size, modified, permissions) for `file`.
char *property_lines(GFile *file, GFileInfo *info);
// Completion of the properties query: builds and shows the dialog. `data` is a
// reference to the window's cancellable, which it takes; null for a window that stays.
void properties(GObject *source, GAsyncResult *result, gpointer data);
