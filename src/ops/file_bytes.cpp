#include "ops/file_bytes.h"

#include <errno.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "ops/copy_job.h"

namespace {

// The kernel copies this much between two looks at the cancellable.
constexpr size_t chunk_bytes = 8 << 20;
constexpr size_t buffer_bytes = 256 << 10;

enum class Way { range, sendfile, buffer };

bool unsupported_here(int errsv)
{
    return errsv == ENOSYS || errsv == EXDEV || errsv == EOPNOTSUPP || errsv == ENOTTY ||
           errsv == EINVAL || errsv == EBADF || errsv == ETXTBSY || errsv == EPERM;
}

bool write_side(int errsv)
{
    return errsv == ENOSPC || errsv == EDQUOT || errsv == EFBIG || errsv == EROFS;
}

// Read and written by us: where the kernel copies nothing. Returns the bytes
// moved, or -1 with errno set (negated for the write side).
ssize_t buffered(int from, int to, off_t at, size_t want, std::unique_ptr<char[]> &buffer,
                 bool *writing)
{
    if (!buffer)
        buffer = std::make_unique<char[]>(buffer_bytes);
    ssize_t got = pread(from, buffer.get(), std::min(want, buffer_bytes), at);
    *writing = false;
    if (got <= 0)
        return got;
    *writing = true;
    for (ssize_t put = 0; put < got;) {
        ssize_t n = pwrite(to, buffer.get() + put, static_cast<size_t>(got - put), at + put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? -1 : (errno = EIO, -1);
        put += n;
    }
    return got;
}

// [start, end) of the source, or up to its end when `end` is negative. Sets
// *reached to where the copy got; a source that shrank ends it early.
int copy_part(Copy &copy, int from, int to, off_t start, off_t end, off_t size,
              const std::string &where, off_t *reached)
{
    Way way = copy.try_range ? Way::range : copy.try_sendfile ? Way::sendfile : Way::buffer;
    std::unique_ptr<char[]> buffer;
    off_t at = start;
    while (end < 0 || at < end) {
        if (g_cancellable_is_cancelled(copy.cancellable))
            return ECANCELED;
        size_t want = end < 0 ? chunk_bytes : static_cast<size_t>(std::min<off_t>(end - at, chunk_bytes));
        ssize_t n;
        bool writing = true;
        if (way == Way::range) {
            off_t in = at, out = at;
            n = copy_file_range(from, &in, to, &out, want, 0);
        } else if (way == Way::sendfile) {
            off_t in = at;
            n = lseek(to, at, SEEK_SET) == at ? sendfile(to, from, &in, want) : -1;
        } else {
            n = buffered(from, to, at, want, buffer, &writing);
        }
        if (n > 0) {
            at += n;
            *reached = at;
            report_bytes(copy, at, size);
            copy_seam(CopyMoment::file_bytes, where);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        int failure = n < 0 ? errno : 0;
        if (way != Way::buffer && at == start && (n == 0 || unsupported_here(failure))) {
            // Not for this file; for the next ones too unless it was this file's doing.
            bool here = failure == ENOSYS || failure == EXDEV || failure == EOPNOTSUPP;
            if (way == Way::range) {
                copy.try_range = copy.try_range && !here;
                way = copy.try_sendfile ? Way::sendfile : Way::buffer;
            } else {
                copy.try_sendfile = copy.try_sendfile && !here;
                way = Way::buffer;
            }
            continue;
        }
        if (n == 0)
            return 0; // the source shrank while we copied it
        return write_side(failure) || (way == Way::buffer && writing) ? -failure : failure;
    }
    return 0;
}

} // namespace

int copy_bytes(Copy &copy, int from, int to, const struct stat &st, const std::string &where)
{
    off_t size = st.st_size;
    off_t reached = 0;
    if (size == 0) // files of /proc and /sys say 0 and have contents all the same
        return copy_part(copy, from, to, 0, -1, 0, where, &reached);
    if (copy.try_clone) {
        if (ioctl(to, FICLONE, from) == 0) {
            report_bytes(copy, size, size);
            return 0;
        }
        copy.try_clone = false;
    }
    // Only a file with fewer blocks than bytes can have holes.
    bool holes = static_cast<off_t>(st.st_blocks) * 512 < size;
    for (off_t at = 0; at < size;) {
        off_t data = at, end = size;
        if (holes) {
            data = lseek(from, at, SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                break; // a hole to the end
            if (data < 0) {
                holes = false; // no holes told here: all of it is data
                data = at;
            } else {
                end = lseek(from, data, SEEK_HOLE);
                end = end < 0 ? size : std::min(end, size);
            }
            if (data >= size)
                break;
        }
        if (int errsv = copy_part(copy, from, to, data, end, size, where, &reached))
            return errsv;
        if (reached < end)
            return 0; // the source shrank while we copied it
        at = end;
    }
    // Cut off at the last moment all the same, as GIO's copy would be.
    if (g_cancellable_is_cancelled(copy.cancellable))
        return ECANCELED;
    // A hole at the end is a length without blocks.
    if (reached < size && ftruncate(to, size) != 0)
        return -errno;
    report_bytes(copy, size, size);
    return 0;
}
