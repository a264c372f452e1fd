// The dialog that names a renamed entry or a new folder.
#pragma once

#include <gio/gio.h>

// Whether `name` may become the name of an entry: not empty, no "/", not "." or "..".
bool valid_name(const char *name);

// Renames `file`, or creates a folder in the current one when `file` is null.
void name_dialog(GFile *file);

// Completion of the rename (user data 1) or of the folder creation (user data 0).
void name_changed(GObject *source, GAsyncResult *result, gpointer data);
