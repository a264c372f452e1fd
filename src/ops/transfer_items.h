// The work a transfer does on each of its items: the overlap test, the
// recursive copy and the move. Pure GIO, no GTK, so it may run on any thread.
#pragma once

#include <gio/gio.h>

// Files are copied under a name with this marker ("." + name + marker + six
// characters) and given their own name only once complete.
#define PARTIAL_MARKER ".korvane-partial-"

// One item of a job: to the trash, or copied or moved into `destination`.
// A move across file systems is a copy, after which the source of a folder
// goes to the trash and that of anything else is deleted. Refuses to put an
// item into itself.
gboolean transfer_item(GFile *source, GFile *destination, gboolean move, gboolean trash,
                       GCancellable *cancellable, GError **error);

// Adds the line "name: message" while the log is below its bound.
void log_failure(GString *log, const char *name, const GError *error);

// For tests: copies one item, folders recursively, links as links; never
// replaces anything.
gboolean copy_tree(GFile *source, GFile *target, GCancellable *cancellable, GError **error);
