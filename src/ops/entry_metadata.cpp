#include "ops/entry_metadata.h"

#include <fcntl.h>
#include <string.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

#include "ops/copy_job.h"

namespace {

constexpr mode_t privilege_bits = S_ISUID | S_ISGID;

// POSIX access lists travel as these attributes; where the destination has
// no such lists, setting them fails and the mode alone stands, as with cp -a.
bool kept_on_a_copy(const char *name)
{
    return g_str_has_prefix(name, "user.") || strcmp(name, "system.posix_acl_access") == 0 ||
           strcmp(name, "system.posix_acl_default") == 0;
}

void copy_xattrs(int from, int to, bool all)
{
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(size));
    size = flistxattr(from, names.data(), names.size());
    std::vector<char> value;
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(strlen(&names[at])) + 1) {
        const char *name = &names[at];
        if (!all && !kept_on_a_copy(name))
            continue;
        ssize_t length = fgetxattr(from, name, nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<size_t>(length));
        length = fgetxattr(from, name, value.data(), value.size());
        if (length >= 0)
            fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0);
    }
}

} // namespace

void copy_metadata(const Copy &copy, int from, const struct stat &source, int to)
{
    // A change of owner clears the set-ID bits that the mode then gives back where they belong.
    bool same_owner = copy.all_metadata && fchown(to, source.st_uid, source.st_gid) == 0;
    if (!same_owner && (source.st_mode & privilege_bits) != 0) {
        struct stat copied;
        same_owner = fstat(to, &copied) == 0 && copied.st_uid == source.st_uid &&
                     copied.st_gid == source.st_gid;
    }
    copy_xattrs(from, to, copy.all_metadata);
    // After the access list, whose mask the mode's group bits are.
    fchmod(to, copied_mode(source.st_mode, same_owner));
    if (copy.all_metadata) {
        struct timespec times[2] = {source.st_atim, source.st_mtim};
        futimens(to, times);
    }
}

void copy_link_metadata(const Copy &copy, const struct stat &source, int folder, const char *name)
{
    if (!copy.all_metadata)
        return;
    fchownat(folder, name, source.st_uid, source.st_gid, AT_SYMLINK_NOFOLLOW);
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW);
}
