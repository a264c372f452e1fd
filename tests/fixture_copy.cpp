#include "fixture_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixture.h"

CopyGate::CopyGate(CopyMoment moment, std::string where, std::function<void()> act, bool hold)
    : moment_(moment), where_(std::move(where)), act_(std::move(act)), hold_(hold)
{
    g_mutex_init(&lock_);
    g_cond_init(&changed_);
    set_copy_seam(seam, this);
}

CopyGate::~CopyGate()
{
    release();
    set_copy_seam(nullptr, nullptr);
    g_cond_clear(&changed_);
    g_mutex_clear(&lock_);
}

void CopyGate::seam(CopyMoment moment, const char *where, gpointer data)
{
    auto *gate = static_cast<CopyGate *>(data);
    if (moment != gate->moment_ || gate->where_ != where)
        return;
    g_mutex_lock(&gate->lock_);
    bool first = !gate->reached_;
    g_mutex_unlock(&gate->lock_);
    if (!first)
        return;
    if (gate->act_)
        gate->act_();
    g_mutex_lock(&gate->lock_);
    gate->reached_ = true;
    g_cond_broadcast(&gate->changed_);
    while (gate->hold_ && !gate->released_)
        g_cond_wait(&gate->changed_, &gate->lock_);
    g_mutex_unlock(&gate->lock_);
}

bool CopyGate::reached()
{
    g_mutex_lock(&lock_);
    bool at = reached_;
    g_mutex_unlock(&lock_);
    return at;
}

bool CopyGate::wait_reached(int timeout_ms)
{
    return pump_until([this] { return reached(); }, timeout_ms);
}

void CopyGate::release()
{
    g_mutex_lock(&lock_);
    released_ = true;
    g_cond_broadcast(&changed_);
    g_mutex_unlock(&lock_);
}

void sparse_with_data(const std::string &path, off_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(8192, 'd');
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), 0), static_cast<ssize_t>(block.size()));
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), size / 2),
              static_cast<ssize_t>(block.size()));
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

namespace {

struct Held {
    int moment;
    std::string where;
} held;

} // namespace

int move_until_killed(const char *moment, const char *where, const char *source,
                      const char *destination)
{
    held = {static_cast<int>(g_ascii_strtoll(moment, nullptr, 10)), where};
    set_copy_seam(
        [](CopyMoment at, const char *entry, gpointer) {
            if (static_cast<int>(at) == held.moment && held.where == entry) {
                // Tells the test where it stands, then waits for the end.
                fputs("held\n", stdout);
                fflush(stdout);
                for (;;)
                    pause();
            }
        },
        nullptr);
    g_autoptr(GFile) from = g_file_new_for_commandline_arg(source);
    g_autoptr(GFile) into = g_file_new_for_commandline_arg(destination);
    g_autoptr(GString) log = g_string_new(nullptr);
    gboolean ok = transfer_item(from, into, TRANSFER_MOVE, nullptr, log);
    fputs(log->str, stdout);
    return ok ? 0 : 1;
}

const std::vector<KilledMoveMoment> &killed_move_moments()
{
    static const std::vector<KilledMoveMoment> moments = {
        {"mid-file", CopyMoment::file_bytes, "tree/sub/big.bin"},
        {"after a file's copy", CopyMoment::entry_done, "tree/sub/big.bin"},
        {"once all was copied", CopyMoment::entry_done, "tree"},
        {"after the first source file went", CopyMoment::source_gone, "tree/a.txt"},
        {"after a source folder went", CopyMoment::source_gone, "tree/sub"},
    };
    return moments;
}
