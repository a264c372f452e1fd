// The end of a move that copied through GIO, where a location has no local
// path: the source entries the copy completed go, and nothing else.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

struct Copy;

// A source entry as the copy read it before copying it, so that one changed
// since is not taken for what was copied.
struct CopiedFile {
    std::string name;
    GFileType type = G_FILE_TYPE_UNKNOWN;
    goffset size = 0;
    bool timed = false; // the location tells modification times
    guint64 modified = 0;
    guint32 modified_usec = 0;
    std::vector<CopiedFile> children; // of a folder: those that were complete
};

// What `copied_file` reads of an entry.
#define COPIED_FILE_ATTRIBUTES                                                                     \
    G_FILE_ATTRIBUTE_STANDARD_NAME                                                                 \
        "," G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE                      \
        "," G_FILE_ATTRIBUTE_TIME_MODIFIED "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC

CopiedFile copied_file(GFileInfo *info);

// Deletes, bottom up, the entries of `copied` from `source`, the item it
// describes. An entry that changed or appeared in the source meanwhile
// stays, with the folders around it, and is logged. Returns whether all of
// the item went.
bool delete_copied_files(Copy &copy, GFile *source, const CopiedFile &copied);
