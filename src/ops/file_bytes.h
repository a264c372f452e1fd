// The bytes of one regular file, from descriptor to descriptor.
#pragma once

#include <sys/stat.h>

#include <string>

struct Copy;

// Copies what `from` (described by `st`) holds into the empty `to`: shared
// extents where the file system offers them, else by the kernel, else by
// reading and writing; holes stay holes. Looks at the cancellable between
// parts. Returns 0, or the errno of the failure (ECANCELED when cancelled);
// a write-side failure is negative.
int copy_bytes(Copy &copy, int from, int to, const struct stat &st, const std::string &where);
