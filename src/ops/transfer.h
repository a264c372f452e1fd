// Copy, move and trash jobs on a worker thread behind a progress dialog.
#pragma once

#include <gio/gio.h>

#include "ops/transfer_items.h"

// Copies or moves the files into the folder shown now, or trashes them.
// `files` owns its GFiles; an empty array starts nothing.
void start_transfer(GPtrArray *files, TransferKind kind);

// For tests: the error dialog of a job whose items failed, `log` one line per item.
void show_failure_log(const char *title, const char *log);
