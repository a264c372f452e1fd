#include "ops/tree_delete.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>

#include "ops/copy_job.h"
#include "ops/tree_copy.h"

namespace {

bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Names each entry of the folder that the copy never saw.
void name_newcomers(Copy &copy, int folder, const CopiedEntry &entry, const std::string &where)
{
    std::set<std::string> copied;
    for (const CopiedEntry &child : entry.children)
        copied.insert(child.name);
    int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0)
            close(listing);
        return;
    }
    while (struct dirent *child = readdir(dir)) {
        if (strcmp(child->d_name, ".") == 0 || strcmp(child->d_name, "..") == 0 ||
            copied.count(child->d_name) != 0)
            continue;
        left_in_place(copy, where + "/" + child->d_name, true);
    }
    closedir(dir);
}

bool delete_entry(Copy &copy, int folder, const CopiedEntry &entry, const std::string &where,
                  const std::string &path)
{
    const char *name = entry.name.c_str();
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true; // gone already: nothing of it is lost with us
        fail(copy, where,
             errno_error(errno, gio_text("Error when getting information for file “%s”: %s"),
                         path.c_str()));
        return false;
    }
    if (st.st_dev != entry.dev || st.st_ino != entry.ino || S_ISDIR(st.st_mode) != entry.folder ||
        (!entry.folder && !same_time(st.st_ctim, entry.ctime))) {
        left_in_place(copy, where, false);
        return false;
    }
    if (entry.folder) {
        Fd inside(openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!inside || fstat(inside.get(), &opened) != 0 || opened.st_ino != entry.ino ||
            opened.st_dev != entry.dev) {
            left_in_place(copy, where, false);
            return false;
        }
        bool emptied = true;
        for (const CopiedEntry &child : entry.children)
            emptied = delete_entry(copy, inside.get(), child, where + "/" + child.name,
                                   path + "/" + child.name) &&
                      emptied;
        if (!emptied) {
            name_newcomers(copy, inside.get(), entry, where);
            return false;
        }
        if (unlinkat(folder, name, AT_REMOVEDIR) == 0) {
            copy_seam(CopyMoment::source_gone, where);
            return true;
        }
        int errsv = errno;
        if (errsv == ENOTEMPTY || errsv == EEXIST) {
            name_newcomers(copy, inside.get(), entry, where);
            return false;
        }
        fail(copy, where, errno_error(errsv, gio_text("Error removing file %s: %s"), path.c_str()));
        return false;
    }
    if (unlinkat(folder, name, 0) == 0) {
        copy_seam(CopyMoment::source_gone, where);
        return true;
    }
    fail(copy, where, errno_error(errno, gio_text("Error removing file %s: %s"), path.c_str()));
    return false;
}

} // namespace

bool delete_copied(Copy &copy, const char *source, const CopiedEntry &copied)
{
    g_autofree char *parent = g_path_get_dirname(source);
    Fd folder(open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        fail(copy, copied.name,
             errno_error(errno, gio_text("Error opening directory “%s”: %s"), parent));
        return false;
    }
    return delete_entry(copy, folder.get(), copied, copied.name, source);
}
