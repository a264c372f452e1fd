// The dialog that names a renamed entry or a new folder.
#pragma once

#include <gio/gio.h>

// Renames `file`, or creates a folder in the current one when `file` is null.
void name_dialog(GFile *file);
