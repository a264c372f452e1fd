// What a copied file or folder keeps besides its contents.
#pragma once

#include <sys/stat.h>

struct Copy;

// Gives `to` what `from` (described by `source`) has: on a move the owner
// and times too, and every extended attribute that can be set; on a copy the
// user's attributes and the access lists. Owner first, mode last. Like GIO's
// copy, a failure here does not fail the copy: the contents are whole.
void copy_metadata(const Copy &copy, int from, const struct stat &source, int to);

// A link's owner and times, on a move.
void copy_link_metadata(const Copy &copy, const struct stat &source, int folder, const char *name);
