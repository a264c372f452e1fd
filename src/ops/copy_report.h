// What the copy of an item tells outside itself: how far a big file has
// got, the lines of its log, and, for tests, the moments it can be held at.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <string>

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

// Adds the line "name: message" while the log is below its bound.
void log_failure(GString *log, const char *name, const GError *error);

// Moments of a local copy at which a test may change the trees, on the
// worker thread, before the copy goes on.
enum class CopyMoment {
    folder_listed, // a source folder's entries are read, its copy not made yet
    folder_made,   // its copy is made and not yet opened
    folder_opened, // its copy is open and still empty
    file_bytes,    // a part of a file's bytes is written
    entry_done,    // an entry is complete under its name
    source_gone,   // a move deleted the source of an entry it copied
};
// Calls the seam a test set, if any.
void copy_seam(CopyMoment moment, const std::string &where);

// For tests: the seam; null stops calling it.
using CopySeam = void (*)(CopyMoment moment, const char *where, gpointer data);
void set_copy_seam(CopySeam seam, gpointer data);
