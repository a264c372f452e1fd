// The work a transfer does on each of its items: the overlap test, the
// recursive copy and the move. Pure GIO and system calls, no GTK, so it may
// run on any thread.
#pragma once

#include <gio/gio.h>

#include "ops/copy_report.h"

// What a job does with each of its items.
enum TransferKind {
    TRANSFER_COPY,
    TRANSFER_MOVE,
    TRANSFER_TRASH,
};

// One item of a job: to the trash, or copied or moved into `destination`
// (unused for the trash).
// A folder is copied as far as it can be: each entry that could not be is
// logged by its path from the item's name on ("tree/sub/fifo: reason").
// A move across file systems is a copy with all metadata; the source goes
// to the trash (a folder) or is deleted (a file; a folder where there is no
// trash), and only when the copy met no failure. What is deleted is only
// what the copy completed: an entry added or changed meanwhile stays, logged. Refuses to put an item into
// itself. Returns whether nothing failed.
gboolean transfer_item(GFile *source, GFile *destination, TransferKind kind,
                       GCancellable *cancellable, GString *log, ItemBytes *bytes = nullptr);

// For tests and the benchmark: copies one item as a copy job does, folders
// recursively, links as links; never replaces anything. The error is the
// first failure met.
gboolean copy_tree(GFile *source, GFile *target, GCancellable *cancellable, GError **error);

