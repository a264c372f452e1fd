// The dialog that names a renamed entry or a new folder.
#pragma once

#include <gio/gio.h>

// Renames `file`, or creates a folder in the current one when `file` is null.
void name_dialog(GFile *file);

// Whether `name` can be an entry's name in a folder: not empty, no "/", not
// "." or "..". The dialog's rule, and a pasted item's.
bool valid_name(const char *name);
