// The dialog that names a renamed entry or a new folder.
#pragma once

#include <gio/gio.h>

// Renames `file`, or creates a folder in the current one when `file` is null.
void name_dialog(GFile *file);

// For tests: the name rule (not empty, no "/", not "." or ".."), and the
// completion of the rename (user data 1) or of the folder creation (user data 0).
bool valid_name(const char *name);
void name_changed(GObject *source, GAsyncResult *result, gpointer data);
