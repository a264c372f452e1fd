// Copy, move and trash jobs on a worker thread behind a progress dialog.
#pragma once

#include <gio/gio.h>

void start_transfer(GPtrArray *files, gboolean move, gboolean trash);
