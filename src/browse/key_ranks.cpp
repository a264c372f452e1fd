#include "browse/key_ranks.h"

#include <string.h>

#include <algorithm>

namespace {

// Short runs keep each insertion's move small; a search over the runs' last
// keys keeps many of them cheap to pass.
constexpr size_t block_limit = 512;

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

size_t KeyRanks::block_for(size_t from, const char *key) const
{
    // The first run, from `from` on, whose last key does not come before `key`.
    auto last_before = [](const std::vector<const char *> &run, const char *k) {
        return before(run.back(), k);
    };
    return static_cast<size_t>(std::lower_bound(blocks_.begin() + static_cast<std::ptrdiff_t>(from),
                                                blocks_.end(), key, last_before) -
                               blocks_.begin());
}

std::vector<guint> KeyRanks::add(const std::vector<const char *> &keys)
{
    std::vector<guint> ranks(keys.size());
    // How many keys the runs before each run hold.
    std::vector<guint> earlier(blocks_.size() + 1, 0);
    for (size_t i = 0; i < blocks_.size(); i++)
        earlier[i + 1] = earlier[i] + static_cast<guint>(blocks_[i].size());
    // The keys come in order, so each search starts where the last one ended.
    size_t block = 0;
    for (size_t i = 0; i < keys.size(); i++) {
        block = block_for(block, keys[i]);
        guint within = 0;
        if (block < blocks_.size()) {
            const auto &run = blocks_[block];
            within = static_cast<guint>(std::lower_bound(run.begin(), run.end(), keys[i], before) -
                                        run.begin());
        }
        ranks[i] = earlier[block] + within;
    }

    block = 0;
    for (const char *key : keys) {
        const char *kept = g_string_chunk_insert(chunk_, key);
        if (blocks_.empty()) {
            blocks_.push_back({kept});
            size_++;
            continue;
        }
        // Past the last run's last key, the key ends the last run.
        block = std::min(block_for(block, kept), blocks_.size() - 1);
        auto &run = blocks_[block];
        run.insert(std::lower_bound(run.begin(), run.end(), kept, before), kept);
        if (run.size() > block_limit) {
            std::vector<const char *> upper(run.begin() + block_limit / 2, run.end());
            run.resize(block_limit / 2);
            blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1,
                           std::move(upper));
        }
        size_++;
    }
    return ranks;
}
