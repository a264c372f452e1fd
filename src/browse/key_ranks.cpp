#include "browse/key_ranks.h"

#include <string.h>

#include <algorithm>

namespace {

// Short runs keep each insertion's move small; few of them keep the walk short.
constexpr size_t block_limit = 2048;

bool before(const char *a, const char *b)
{
    return strcmp(a, b) < 0;
}

} // namespace

KeyRanks::KeyRanks() : chunk_(g_string_chunk_new(64 * 1024)) {}

KeyRanks::~KeyRanks()
{
    g_string_chunk_free(chunk_);
}

std::vector<guint> KeyRanks::add(const std::vector<const char *> &keys)
{
    std::vector<guint> ranks(keys.size());
    // The keys come in order, so one walk over the runs finds them all.
    size_t block = 0;
    guint earlier = 0;
    for (size_t i = 0; i < keys.size(); i++) {
        while (block < blocks_.size() && before(blocks_[block].back(), keys[i])) {
            earlier += static_cast<guint>(blocks_[block].size());
            block++;
        }
        guint within = 0;
        if (block < blocks_.size()) {
            const auto &run = blocks_[block];
            within = static_cast<guint>(std::lower_bound(run.begin(), run.end(), keys[i], before) -
                                        run.begin());
        }
        ranks[i] = earlier + within;
    }

    block = 0;
    for (const char *key : keys) {
        const char *kept = g_string_chunk_insert(chunk_, key);
        if (blocks_.empty())
            blocks_.emplace_back();
        while (block + 1 < blocks_.size() && before(blocks_[block].back(), kept))
            block++;
        auto &run = blocks_[block];
        run.insert(std::lower_bound(run.begin(), run.end(), kept, before), kept);
        if (run.size() > block_limit) {
            std::vector<const char *> upper(run.begin() + block_limit / 2, run.end());
            run.resize(block_limit / 2);
            blocks_.insert(blocks_.begin() + block + 1, std::move(upper));
        }
        size_++;
    }
    return ranks;
}
