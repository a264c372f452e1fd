#include "ops/tree_copy.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glib/gi18n.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <utility>

#include "ops/copy_job.h"
#include "ops/entry_metadata.h"
#include "ops/file_bytes.h"

namespace {

// Hard links waiting for their other names: each holds a descriptor, so
// beyond this many the rest are copied as files of their own.
constexpr size_t held_links_limit = 1024;

// A file of the tree with more names than one, and how many are still to come.
struct HeldLink {
    Fd copy;
    nlink_t left;
};

struct Walk {
    Copy &copy;
    bool record;
    uid_t owner; // who makes the copies
    std::map<std::pair<dev_t, ino_t>, HeldLink> links;
};

// Where an entry is: its name in the log, and both paths for messages.
struct Place {
    std::string where;
    std::string source;
    std::string target;

    Place child(const char *name) const
    {
        return {where + "/" + name, source + "/" + name, target + "/" + name};
    }
};

bool swapped(int errsv)
{
    return errsv == ELOOP || errsv == ENOTDIR || errsv == ENOENT || errsv == EMLINK;
}

CopiedEntry entry_of(const char *name, const struct stat &st)
{
    CopiedEntry entry;
    entry.name = name;
    entry.dev = st.st_dev;
    entry.ino = st.st_ino;
    entry.ctime = st.st_ctim;
    entry.folder = S_ISDIR(st.st_mode);
    return entry;
}

void completed(Walk &walk, CopiedEntry *into, CopiedEntry entry, const Place &at)
{
    if (walk.record && into != nullptr)
        into->children.push_back(std::move(entry));
    copy_seam(CopyMoment::entry_done, at.where);
}

void fail_cancelled(Copy &copy, const Place &at)
{
    GError *error = nullptr;
    g_cancellable_set_error_if_cancelled(copy.cancellable, &error);
    fail(copy, at.where, error);
}

bool cannot_link(int errsv)
{
    return errsv == EPERM || errsv == EOPNOTSUPP || errsv == ENOSYS || errsv == EMLINK ||
           errsv == EXDEV;
}

// Gives the finished file its real name, failing rather than replacing
// whatever took that name while the copy ran.
bool give_name(int folder, const char *partial, const char *name, const Place &at,
               GError **error)
{
    if (renameat2(folder, partial, folder, name, RENAME_NOREPLACE) == 0)
        return true;
    int errsv = errno;
    if (errsv == EINVAL || errsv == ENOSYS) {
        // No atomic no-replace rename here; a hard link refuses an existing name just as well.
        if (linkat(folder, partial, folder, name, 0) == 0) {
            unlinkat(folder, partial, 0);
            return true;
        }
        errsv = errno;
        struct stat st;
        // Neither: a plain rename, once the name is seen free.
        if (cannot_link(errsv) && fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT && renameat(folder, partial, folder, name) == 0)
            return true;
    }
    if (errsv == EEXIST) {
        set_exists(error);
        return false;
    }
    g_propagate_error(error, errno_error(errsv, _("Error renaming file %s: %s"), at.target.c_str()));
    return false;
}

enum class Linked { no, yes, failed };

// A further name of a file already copied in this tree becomes a name of the copy.
Linked link_again(Walk &walk, const struct stat &st, int folder, const char *name,
                  const Place &at)
{
    auto held = walk.links.find({st.st_dev, st.st_ino});
    if (held == walk.links.end())
        return Linked::no;
    int copy = held->second.copy.get();
    // Without the right to link by descriptor, by its name in /proc.
    int done = linkat(copy, "", folder, name, AT_EMPTY_PATH);
    if (done != 0 && errno == ENOENT) {
        char self[64];
        snprintf(self, sizeof self, "/proc/self/fd/%d", copy);
        done = linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW);
    }
    if (done != 0 && errno == EEXIST) {
        GError *error = nullptr;
        set_exists(&error);
        fail(walk.copy, at.where, error);
        return Linked::failed;
    }
    if (done != 0)
        return Linked::no;
    if (--held->second.left == 0)
        walk.links.erase(held);
    return Linked::yes;
}

void hold_link(Walk &walk, const struct stat &st, int copy)
{
    if (st.st_nlink < 2 || walk.links.size() >= held_links_limit) {
        return;
    }
    int held = fcntl(copy, F_DUPFD_CLOEXEC, 0);
    if (held >= 0)
        walk.links.emplace(std::make_pair(st.st_dev, st.st_ino), HeldLink{Fd(held), st.st_nlink - 1});
}

// A regular file is written under a temporary name next to its target, so a
// failure, a cancel or a killed process never leaves a cut-off file under
// the real name. It is never readable by more than its owner until its mode
// is set, after its bytes.
void copy_file(Walk &walk, int from, const char *name, int to, const char *target,
               const Place &at, CopiedEntry *into)
{
    Copy &copy = walk.copy;
    GError *error = nullptr;
    struct stat existing;
    if (fstatat(to, target, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        set_exists(&error);
        fail(copy, at.where, error);
        return;
    }
    // Not blocking: a FIFO swapped in for the file must not hold the copy.
    Fd in(openat(from, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!in) {
        int errsv = errno;
        fail(copy, at.where,
             errsv == ELOOP ? changed_error(at.source.c_str())
                            : errno_error(errsv, _("Error opening file %s: %s"), at.source.c_str()));
        return;
    }
    if (fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(copy, at.where, changed_error(at.source.c_str()));
        return;
    }
    if (st.st_nlink > 1) {
        Linked linked = link_again(walk, st, to, target, at);
        if (linked == Linked::yes)
            completed(walk, into, entry_of(name, st), at);
        if (linked != Linked::no)
            return;
    }

    g_autofree char *partial = nullptr;
    Fd out;
    for (int attempt = 0; !out; attempt++) {
        g_free(partial);
        partial = partial_name(target);
        out.reset(openat(to, partial, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out && (errno != EEXIST || attempt >= 8)) {
            fail(copy, at.where,
                 errno_error(errno, _("Error opening file %s: %s"), at.target.c_str()));
            return;
        }
    }

    int errsv = copy_bytes(copy, in.get(), out.get(), st, at.where);
    if (errsv == 0) {
        copy_metadata(copy, in.get(), st, out.get());
        hold_link(walk, st, out.get());
    }
    if (close(out.release()) != 0 && errsv == 0)
        errsv = -errno;
    if (errsv == 0 && give_name(to, partial, target, at, &error)) {
        completed(walk, into, entry_of(name, st), at);
        return;
    }
    unlinkat(to, partial, 0);
    walk.links.erase({st.st_dev, st.st_ino});
    if (error != nullptr)
        fail(copy, at.where, error);
    else if (errsv == ECANCELED)
        fail_cancelled(copy, at);
    else if (errsv < 0)
        fail(copy, at.where,
             errno_error(-errsv, _("Error writing to file %s: %s"), at.target.c_str()));
    else
        fail(copy, at.where, errno_error(errsv, _("Error reading file %s: %s"), at.source.c_str()));
}

// Links are copied as links, under their name: they come into being whole.
void copy_link(Walk &walk, int from, const char *name, int to, const char *target,
               const Place &at, CopiedEntry *into)
{
    Copy &copy = walk.copy;
    struct stat st;
    if (fstatat(from, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
        fail(copy, at.where, changed_error(at.source.c_str()));
        return;
    }
    std::string points(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t length;
    while ((length = readlinkat(from, name, points.data(), points.size())) >=
           static_cast<ssize_t>(points.size()))
        points.resize(points.size() * 2);
    if (length < 0) {
        fail(copy, at.where, changed_error(at.source.c_str()));
        return;
    }
    points.resize(static_cast<size_t>(length));
    if (symlinkat(points.c_str(), to, target) != 0) {
        GError *error = nullptr;
        if (errno == EEXIST)
            set_exists(&error);
        else
            error = errno_error(errno, gio_text("Error making symbolic link %s: %s"),
                                at.target.c_str());
        fail(copy, at.where, error);
        return;
    }
    copy_link_metadata(copy, st, to, target);
    completed(walk, into, entry_of(name, st), at);
}

void copy_entry(Walk &walk, int from, const char *name, int to, const char *target, mode_t type,
                const Place &at, CopiedEntry *into);

struct Listed {
    std::string name;
    unsigned char type;
};

// The whole listing first: a folder that cannot be read is not copied at all
// rather than copied empty, and nothing made in the copy is listed.
bool list_folder(Copy &copy, int folder, const Place &at, std::vector<Listed> *entries)
{
    int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0)
            close(listing);
        fail(copy, at.where,
             errno_error(errno, gio_text("Error opening directory “%s”: %s"), at.source.c_str()));
        return false;
    }
    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(dir);
        if (entry == nullptr)
            break;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        entries->push_back({entry->d_name, entry->d_type});
    }
    int errsv = errno;
    closedir(dir);
    if (errsv != 0) {
        // The listing broke off: what it did not name would not be copied.
        fail(copy, at.where,
             errno_error(errsv, gio_text("Error opening directory “%s”: %s"), at.source.c_str()));
        return false;
    }
    return true;
}

mode_t type_of(int folder, const Listed &entry)
{
    switch (entry.type) {
    case DT_DIR:
        return S_IFDIR;
    case DT_REG:
        return S_IFREG;
    case DT_LNK:
        return S_IFLNK;
    case DT_UNKNOWN: {
        struct stat st;
        return fstatat(folder, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                   ? st.st_mode & S_IFMT
                   : S_IFREG; // gone: the open says so
    }
    default:
        return S_IFIFO;
    }
}

// Made private, opened at once and checked to be the folder made here, then
// filled, and only then given the source's mode: nobody the source keeps out
// reads a folder while it is copied, nor after a copy that did not finish.
void copy_folder(Walk &walk, int from, const char *name, int to, const char *target,
                 const Place &at, CopiedEntry *into)
{
    Copy &copy = walk.copy;
    Fd source(openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!source) {
        int errsv = errno;
        fail(copy, at.where,
             swapped(errsv) ? changed_error(at.source.c_str())
                            : errno_error(errsv, gio_text("Error opening directory “%s”: %s"),
                                          at.source.c_str()));
        return;
    }
    std::vector<Listed> entries;
    if (fstat(source.get(), &st) != 0 || !list_folder(copy, source.get(), at, &entries))
        return;
    copy_seam(CopyMoment::folder_listed, at.where);

    if (mkdirat(to, target, 0700) != 0) {
        GError *error = nullptr;
        if (errno == EEXIST)
            set_exists(&error);
        else
            error = errno_error(errno, gio_text("Error creating directory %s: %s"),
                                at.target.c_str());
        fail(copy, at.where, error);
        return;
    }
    copy_seam(CopyMoment::folder_made, at.where);
    // Only its maker owns a folder that nobody else can enter yet.
    Fd made(openat(to, target, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat made_st;
    if (!made || fstat(made.get(), &made_st) != 0 || made_st.st_uid != walk.owner ||
        (made_st.st_mode & 077) != 0) {
        fail(copy, at.where, changed_error(at.target.c_str()));
        return;
    }
    copy_seam(CopyMoment::folder_opened, at.where);

    CopiedEntry entry = entry_of(name, st);
    bool whole = true;
    for (const Listed &child : entries) {
        if (g_cancellable_is_cancelled(copy.cancellable)) {
            fail_cancelled(copy, at);
            return;
        }
        bool failed_before = copy.failed;
        copy.failed = false;
        Place inside = at.child(child.name.c_str());
        copy_entry(walk, source.get(), child.name.c_str(), made.get(), child.name.c_str(),
                   type_of(source.get(), child), inside, &entry);
        whole = whole && !copy.failed;
        copy.failed = copy.failed || failed_before;
    }
    if (g_cancellable_is_cancelled(copy.cancellable)) {
        fail_cancelled(copy, at);
        return;
    }
    // The copy may have been renamed away meanwhile; it stays private then.
    struct stat named;
    if (fstatat(to, target, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != made_st.st_dev ||
        named.st_ino != made_st.st_ino) {
        fail(copy, at.where, changed_error(at.target.c_str()));
        return;
    }
    copy_metadata(copy, source.get(), st, made.get());
    if (whole) {
        if (walk.record && into != nullptr)
            into->children.push_back(std::move(entry));
        copy_seam(CopyMoment::entry_done, at.where);
    }
}

void copy_entry(Walk &walk, int from, const char *name, int to, const char *target, mode_t type,
                const Place &at, CopiedEntry *into)
{
    switch (type) {
    case S_IFDIR:
        copy_folder(walk, from, name, to, target, at, into);
        break;
    case S_IFREG:
        copy_file(walk, from, name, to, target, at, into);
        break;
    case S_IFLNK:
        copy_link(walk, from, name, to, target, at, into);
        break;
    default:
        fail(walk.copy, at.where,
             g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                                 gio_text("Can’t copy special file")));
    }
}

} // namespace

void copy_local_item(Copy &copy, const char *source, const char *destination, const char *name,
                     CopiedEntry *copied)
{
    Walk walk{copy, copied != nullptr, geteuid(), {}};
    g_autofree char *folder = g_path_get_dirname(source);
    g_autofree char *base = g_path_get_basename(source);
    g_autofree char *target = g_build_filename(destination, name, nullptr);
    Place at{name, source, target};
    // The two folders the user named; below them nothing is looked up by path.
    Fd from(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!from) {
        fail(copy, at.where,
             errno_error(errno, gio_text("Error opening directory “%s”: %s"), folder));
        return;
    }
    Fd to(open(destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!to) {
        fail(copy, at.where,
             errno_error(errno, gio_text("Error opening directory “%s”: %s"), destination));
        return;
    }
    struct stat st;
    if (fstatat(from.get(), base, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        fail(copy, at.where,
             errno_error(errno, gio_text("Error when getting information for file “%s”: %s"),
                         source));
        return;
    }
    CopiedEntry top;
    copy_entry(walk, from.get(), base, to.get(), name, st.st_mode & S_IFMT, at, &top);
    if (copied != nullptr && !top.children.empty())
        *copied = std::move(top.children.front());
}
