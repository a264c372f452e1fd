// The copy of one local item, walking both trees by directory descriptors:
// every entry is opened or made relative to the folder that holds it, never
// by a path resolved again, so a link swapped in anywhere under the copy
// fails that entry instead of leading it elsewhere.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

struct Copy;

// What a copy completed, entry by entry, so that a move deletes exactly that.
struct CopiedEntry {
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec ctime = {}; // a changed file is not what was copied
    bool folder = false;
    std::vector<CopiedEntry> children; // of a folder: those that were complete
};

// Copies the entry at the local path `source` into the local folder
// `destination` under `name`. Folders are made private and get their mode
// once their contents are in; files are written under a temporary name.
// Hard links within the item stay links. When `copied` is given, it is
// filled with the item's complete entries (its `name` stays empty when the
// item itself is not complete).
void copy_local_item(Copy &copy, const char *source, const char *destination, const char *name,
                     CopiedEntry *copied);
