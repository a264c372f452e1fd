#include "ops/copy_report.h"

#ifdef KORVANE_TEST_HOOKS
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr gsize log_limit = 3500;

std::atomic<CopySeam> seam_call{nullptr};
std::atomic<gpointer> seam_data{nullptr};

} // namespace

void log_failure(GString *log, const char *name, const GError *error)
{
    // The line that crosses the bound stays whole; later ones are dropped.
    // Isolated, so that a right-to-left name cannot pull the reason across it.
    if (log->len < log_limit)
        g_string_append_printf(log, "\u2068%s\u2069: %s\n", name, error->message);
}

#ifdef KORVANE_TEST_HOOKS
// A test of the whole program holds each file's copy mid-file: the copy waits
// there until a byte arrives on the FIFO that KORVANE_HOLD_COPY names, one
// byte a file. Once the test closes its end, no copy waits any more.
void hold_from_outside(CopyMoment moment)
{
    static GMutex lock;
    static int fd = -1;
    static bool done = false;
    g_autoptr(GMutexLocker) locked = g_mutex_locker_new(&lock);
    const char *fifo = g_getenv("KORVANE_HOLD_COPY");
    if (moment != CopyMoment::file_bytes || fifo == nullptr || done)
        return;
    if (fd < 0 && (fd = open(fifo, O_RDONLY | O_CLOEXEC)) < 0) {
        done = true;
        return;
    }
    char byte;
    ssize_t got;
    while ((got = read(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got <= 0) {
        close(fd);
        fd = -1;
        done = true;
    }
}
#endif

void copy_seam(CopyMoment moment, const std::string &where)
{
#ifdef KORVANE_TEST_HOOKS
    hold_from_outside(moment);
#endif
    if (CopySeam call = seam_call.load())
        call(moment, where.c_str(), seam_data.load());
}

void set_copy_seam(CopySeam seam, gpointer data)
{
    seam_data = data;
    seam_call = seam;
}
