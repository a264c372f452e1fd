// The collation keys of the names a listing has read so far, kept in order on
// the listing's worker thread, so that each new row arrives knowing its place
// in name order and the main thread compares nothing to put it there.
#pragma once

#include <glib.h>

#include <vector>

class KeyRanks {
public:
    KeyRanks();
    ~KeyRanks();
    KeyRanks(const KeyRanks &) = delete;
    KeyRanks &operator=(const KeyRanks &) = delete;

    // Takes keys in ascending strcmp order; returns for each how many of the
    // keys taken before come before it, then keeps copies of them all.
    std::vector<guint> add(const std::vector<const char *> &keys);
    guint size() const { return size_; }

private:
    size_t block_for(size_t from, const char *key) const;

    // Sorted runs of keys, each run after the one before it.
    std::vector<std::vector<const char *>> blocks_;
    GStringChunk *chunk_;
    guint size_ = 0;
};
