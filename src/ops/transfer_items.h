// The work a transfer does on each of its items: the overlap test, the
// recursive copy and the move. Pure GIO and system calls, no GTK, so it may
// run on any thread.
#pragma once

#include <gio/gio.h>

#include <atomic>

// What a job does with each of its items.
enum TransferKind {
    TRANSFER_COPY,
    TRANSFER_MOVE,
    TRANSFER_TRASH,
};

// Files are copied under a name with this marker ("." + name + marker + six
// characters) and given their own name only once complete.
#define PARTIAL_MARKER ".korvane-partial-"

// How far the copy of an item that is one regular file has got, so that a
// progress bar can move while a big file is written. Written by the worker,
// read by whoever shows it; `size` stays 0 for any other item.
struct ItemBytes {
    std::atomic<gint64> copied{0};
    std::atomic<gint64> size{0};
};

// One item of a job: to the trash, or copied or moved into `destination`
// (unused for the trash).
// A folder is copied as far as it can be: each entry that could not be is
// logged by its path from the item's name on ("tree/sub/fifo: reason").
// A move across file systems is a copy with all metadata; the source goes
// to the trash (a folder; deleted where there is no trash) or is deleted (a
// file), and only when the copy met no failure. Refuses to put an item into
// itself. Returns whether nothing failed.
gboolean transfer_item(GFile *source, GFile *destination, TransferKind kind,
                       GCancellable *cancellable, GString *log, ItemBytes *bytes = nullptr);

// Adds the line "name: message" while the log is below its bound.
void log_failure(GString *log, const char *name, const GError *error);

// For tests and the benchmark: copies one item as a copy job does, folders
// recursively, links as links; never replaces anything. The error is the
// first failure met.
gboolean copy_tree(GFile *source, GFile *target, GCancellable *cancellable, GError **error);

// For tests: moments of a local copy at which a test may change the trees,
// on the worker thread, before the copy goes on.
enum class CopyMoment {
    folder_listed, // a source folder's entries are read, its copy not made yet
    folder_made,   // its copy is made and not yet opened
    folder_opened, // its copy is open and still empty
    file_bytes,    // a part of a file's bytes is written
    entry_done,    // an entry is complete under its name
};
using CopySeam = void (*)(CopyMoment moment, const char *where, gpointer data);
// Null stops calling it.
void set_copy_seam(CopySeam seam, gpointer data);
