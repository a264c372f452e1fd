// The end of a move that copied: the source entries the copy completed go,
// and nothing else.
#pragma once

struct Copy;
struct CopiedEntry;

// Deletes, bottom up and by descriptors, the entries of `copied` from the
// local path `source` (the item it describes). An entry that changed or
// appeared in the source meanwhile stays, with the folders around it, and is
// logged. Returns whether all of the item went.
bool delete_copied(Copy &copy, const char *source, const CopiedEntry &copied);
