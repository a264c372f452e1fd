#include "ops/transfer_items.h"

#include <errno.h>
#include <glib/gi18n.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr gsize log_limit = 3500;
// Leaves room for the dot, the marker and the suffix within NAME_MAX.
constexpr gsize partial_stem_bytes = 200;
// The kernel copies this much between two looks at the cancellable.
constexpr size_t chunk_bytes = 8 << 20;
constexpr mode_t privilege_bits = S_ISUID | S_ISGID;

// One item's copy: what it carries besides the bytes, and what went wrong.
struct Copy {
    GCancellable *cancellable;
    GString *log;      // null: only the first failure is kept
    bool all_metadata; // a move keeps owner, times and every extended attribute
    bool failed;
    GError *first; // owned; the first failure, for copy_tree
    mode_t umask;
    // Cleared at the first sign that the kernel cannot do it here, so the
    // files after it do not ask again.
    bool try_clone;
    bool try_range;
    bool try_sendfile;
    ItemBytes *bytes; // null unless the item is one regular file
};

void report_bytes(const Copy &copy, gint64 copied, gint64 size)
{
    if (copy.bytes == nullptr)
        return;
    copy.bytes->size = size;
    copy.bytes->copied = copied;
}

void fail(Copy &copy, const std::string &where, GError *error)
{
    copy.failed = true;
    if (copy.log != nullptr)
        log_failure(copy.log, where.c_str(), error);
    if (copy.first == nullptr)
        copy.first = error;
    else
        g_error_free(error);
}

// Read once per item: umask() itself would change it under other threads.
mode_t current_umask()
{
    g_autofree char *status = nullptr;
    if (g_file_get_contents("/proc/self/status", &status, nullptr, nullptr)) {
        if (const char *line = strstr(status, "\nUmask:"))
            return static_cast<mode_t>(strtoul(line + strlen("\nUmask:"), nullptr, 8)) & 0777;
    }
    return 0777; // unknown: every mode is set explicitly
}

void set_exists(GError **error)
{
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_EXISTS, _("Target file exists"));
}

GError *errno_error(int errsv, const char *format, GFile *file)
{
    g_autofree char *shown = g_file_get_parse_name(file);
    return g_error_new(G_IO_ERROR, g_io_error_from_errno(errsv), format, shown,
                       g_strerror(errsv));
}

bool exists(GFile *file, GCancellable *cancellable)
{
    // Not following links: a dangling link is a name in the way all the same.
    g_autoptr(GFileInfo) info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                  G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable,
                                                  nullptr);
    return info != nullptr;
}

// A hidden name that nobody takes for the finished file.
char *partial_name(const char *name)
{
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    gsize length = strlen(name);
    if (length > partial_stem_bytes) {
        length = partial_stem_bytes;
        // Never cut a UTF-8 sequence in two.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            length--;
    }
    char suffix[7] = {};
    for (int i = 0; i < 6; i++)
        suffix[i] = letters[g_random_int_range(0, sizeof letters - 1)];
    return g_strdup_printf(".%.*s" PARTIAL_MARKER "%s", static_cast<int>(length), name, suffix);
}

// GIO's messages name the file it wrote, which is the temporary one: the
// user knows it by its own name, in the same folder.
void name_the_target(GError *error, const char *temporary, const char *name)
{
    if (error == nullptr || strstr(error->message, temporary) == nullptr)
        return;
    GString *message = g_string_new(error->message);
    g_string_replace(message, temporary, name, 0);
    g_free(error->message);
    error->message = g_string_free(message, FALSE);
}

bool cannot_link(int errsv)
{
    return errsv == EPERM || errsv == EOPNOTSUPP || errsv == ENOSYS || errsv == EMLINK ||
           errsv == EXDEV;
}

// Gives the finished file its real name, failing rather than replacing
// whatever took that name while the copy ran.
gboolean give_name(GFile *partial, GFile *target, GError **error)
{
    g_autofree char *from = g_file_get_path(partial);
    g_autofree char *to = g_file_get_path(target);
    if (from != nullptr && to != nullptr) {
        if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return TRUE;
        int errsv = errno;
        if (errsv == EINVAL || errsv == ENOSYS) {
            // No atomic no-replace rename here; a hard link refuses an existing name just as well.
            if (link(from, to) == 0) {
                unlink(from);
                return TRUE;
            }
            errsv = errno;
        }
        if (errsv == EEXIST) {
            set_exists(error);
            return FALSE;
        }
        if (!cannot_link(errsv)) {
            g_autofree char *shown = g_file_get_parse_name(target);
            g_set_error(error, G_IO_ERROR, g_io_error_from_errno(errsv),
                        /* Translators: the first %s is the file's path, the second the system's
                           reason. */
                        _("Error renaming file %s: %s"), shown, g_strerror(errsv));
            return FALSE;
        }
    }
    // GIO's own move refuses an existing target when not told to overwrite.
    return g_file_move(partial, target, G_FILE_COPY_NOFOLLOW_SYMLINKS, nullptr, nullptr, nullptr,
                       error);
}

// The mode a copy gets: set-user-ID and set-group-ID mean "run as this
// owner", so they go when the copy's owner or group is not the source's.
mode_t copied_mode(mode_t mode, bool same_owner)
{
    mode &= 07777;
    return same_owner ? mode : mode & ~privilege_bits;
}

// Extended attributes: the user's own on a copy, all that can be set on a move.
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
        if (!all && !g_str_has_prefix(name, "user."))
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

// Owner first: a change of owner clears the set-ID bits that the mode then
// gives back where they belong. Like GIO's copy, a metadata failure does not
// fail the copy; the contents are whole.
void copy_metadata(const Copy &copy, int from, const struct stat &source, int to,
                   mode_t created_mode)
{
    bool same_owner = copy.all_metadata && fchown(to, source.st_uid, source.st_gid) == 0;
    if (!same_owner && (source.st_mode & privilege_bits) != 0) {
        struct stat copied;
        same_owner = fstat(to, &copied) == 0 && copied.st_uid == source.st_uid &&
                     copied.st_gid == source.st_gid;
    }
    copy_xattrs(from, to, copy.all_metadata);
    mode_t mode = copied_mode(source.st_mode, same_owner);
    if (mode != created_mode)
        fchmod(to, mode);
    if (copy.all_metadata) {
        struct timespec times[2] = {source.st_atim, source.st_mtim};
        futimens(to, times);
    }
}

enum class Kernel { copied, failed, unsupported };

bool unsupported_here(int errsv)
{
    return errsv == ENOSYS || errsv == EXDEV || errsv == EOPNOTSUPP || errsv == ENOTTY ||
           errsv == EINVAL || errsv == EBADF || errsv == ETXTBSY || errsv == EPERM;
}

// The bytes, by the kernel: shared extents where the file system offers
// them, else copy_file_range, else sendfile, which also crosses file
// systems (copy_file_range does not between different kinds). In chunks,
// with a look at the cancellable between them. Sets *errsv on failure.
Kernel copy_bytes(Copy &copy, int from, int to, off_t size, int *errsv)
{
    if (size == 0) {
        // Files of /proc and /sys say 0 and have contents all the same.
        char probe;
        ssize_t got = read(from, &probe, 1);
        if (got == 0)
            return Kernel::copied;
        return Kernel::unsupported;
    }
    if (copy.try_clone) {
        if (ioctl(to, FICLONE, from) == 0) {
            report_bytes(copy, size, size);
            return Kernel::copied;
        }
        copy.try_clone = false;
    }
    bool range = copy.try_range;
    if (!range && !copy.try_sendfile)
        return Kernel::unsupported;
    off_t done = 0;
    while (done < size) {
        if (g_cancellable_is_cancelled(copy.cancellable)) {
            *errsv = ECANCELED;
            return Kernel::failed;
        }
        size_t want = static_cast<size_t>(std::min<off_t>(size - done, chunk_bytes));
        ssize_t n = range ? copy_file_range(from, nullptr, to, nullptr, want, 0)
                          : sendfile(to, from, nullptr, want);
        if (n > 0) {
            done += n;
            report_bytes(copy, done, size);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        int failure = n < 0 ? errno : 0;
        if (done == 0 && (n == 0 || unsupported_here(failure))) {
            // Not for this file; for the next ones too unless it was this file's doing.
            bool here = failure == ENOSYS || failure == EXDEV || failure == EOPNOTSUPP;
            if (range) {
                copy.try_range = copy.try_range && !here;
                range = false;
                if (copy.try_sendfile)
                    continue;
            } else {
                copy.try_sendfile = copy.try_sendfile && !here;
            }
            return Kernel::unsupported;
        }
        if (n == 0)
            break; // the source shrank while we copied it
        *errsv = failure;
        return Kernel::failed;
    }
    return Kernel::copied;
}

bool write_side(int errsv)
{
    return errsv == ENOSPC || errsv == EDQUOT || errsv == EFBIG || errsv == EROFS;
}

// A local regular file, by the kernel, under a temporary name. Unsupported
// leaves nothing behind, for GIO's copy to try.
Kernel copy_local(Copy &copy, GFile *source, GFile *target, const char *from, const char *to,
                  GError **error)
{
    struct stat existing;
    if (fstatat(AT_FDCWD, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        set_exists(error);
        return Kernel::failed;
    }
    int in = open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        g_propagate_error(error, errno_error(errno, _("Error opening file %s: %s"), source));
        return Kernel::failed;
    }
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return Kernel::unsupported;
    }

    g_autofree char *folder = g_path_get_dirname(to);
    g_autofree char *name = g_path_get_basename(to);
    g_autofree char *temporary = nullptr;
    g_autofree char *partial = nullptr;
    // Never more than the source's own permissions, even while partial.
    mode_t created_mode = st.st_mode & 0777;
    int out = -1;
    for (int attempt = 0; out < 0; attempt++) {
        g_free(temporary);
        g_free(partial);
        temporary = partial_name(name);
        partial = g_build_filename(folder, temporary, nullptr);
        out = open(partial, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, created_mode);
        if (out < 0 && (errno != EEXIST || attempt >= 8)) {
            g_propagate_error(error, errno_error(errno, _("Error opening file %s: %s"), target));
            close(in);
            return Kernel::failed;
        }
    }
    created_mode &= ~copy.umask;

    int errsv = 0;
    Kernel result = copy_bytes(copy, in, out, st.st_size, &errsv);
    if (result == Kernel::copied)
        copy_metadata(copy, in, st, out, created_mode);
    close(in);
    if (close(out) != 0 && result == Kernel::copied) {
        result = Kernel::failed;
        errsv = errno;
    }
    if (result == Kernel::copied) {
        g_autoptr(GFile) partial_file = g_file_new_for_path(partial);
        if (give_name(partial_file, target, error))
            return Kernel::copied;
        unlink(partial);
        return Kernel::failed;
    }
    unlink(partial);
    if (result == Kernel::failed) {
        if (errsv == ECANCELED)
            g_cancellable_set_error_if_cancelled(copy.cancellable, error);
        else if (write_side(errsv))
            g_propagate_error(error, errno_error(errsv, _("Error writing to file %s: %s"), target));
        else
            g_propagate_error(error, errno_error(errsv, _("Error reading file %s: %s"), source));
    }
    return result;
}

// After GIO's copy: the set-ID bits stay only with the source's owner and
// group, and a move that gave the owner back gets them back too.
void settle_privilege_bits(GFile *source, GFile *copied)
{
    static constexpr const char *attributes = G_FILE_ATTRIBUTE_UNIX_MODE
        "," G_FILE_ATTRIBUTE_UNIX_UID "," G_FILE_ATTRIBUTE_UNIX_GID;
    g_autoptr(GFileInfo) from = g_file_query_info(
        source, attributes, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    if (from == nullptr ||
        !g_file_info_has_attribute(from, G_FILE_ATTRIBUTE_UNIX_MODE) ||
        (g_file_info_get_attribute_uint32(from, G_FILE_ATTRIBUTE_UNIX_MODE) & privilege_bits) == 0)
        return;
    g_autoptr(GFileInfo) to = g_file_query_info(
        copied, attributes, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    if (to == nullptr)
        return;
    bool same_owner =
        g_file_info_get_attribute_uint32(from, G_FILE_ATTRIBUTE_UNIX_UID) ==
            g_file_info_get_attribute_uint32(to, G_FILE_ATTRIBUTE_UNIX_UID) &&
        g_file_info_get_attribute_uint32(from, G_FILE_ATTRIBUTE_UNIX_GID) ==
            g_file_info_get_attribute_uint32(to, G_FILE_ATTRIBUTE_UNIX_GID);
    guint32 mode = copied_mode(g_file_info_get_attribute_uint32(from, G_FILE_ATTRIBUTE_UNIX_MODE),
                               same_owner);
    if ((g_file_info_get_attribute_uint32(to, G_FILE_ATTRIBUTE_UNIX_MODE) & 07777) != mode)
        g_file_set_attribute_uint32(copied, G_FILE_ATTRIBUTE_UNIX_MODE, mode,
                                    G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
}

// GIO's copy under a temporary name: for what has no local path, or where
// the kernel cannot copy.
gboolean copy_with_gio(Copy &copy, GFile *source, GFile *target, GFileCopyFlags flags,
                       GError **error)
{
    if (exists(target, copy.cancellable)) {
        set_exists(error);
        return FALSE;
    }
    g_autoptr(GFile) parent = g_file_get_parent(target);
    g_autofree char *name = g_file_get_basename(target);
    for (int attempt = 0;; attempt++) {
        g_autofree char *temporary = partial_name(name);
        g_autoptr(GFile) partial = g_file_get_child(parent, temporary);
        g_autoptr(GError) copy_error = nullptr;
        GFileProgressCallback progress = nullptr;
        if (copy.bytes != nullptr)
            progress = [](goffset current, goffset total, gpointer data) {
                report_bytes(*static_cast<Copy *>(data), current, total);
            };
        if (g_file_copy(source, partial, flags, copy.cancellable, progress, &copy, &copy_error)) {
            settle_privilege_bits(source, partial);
            if (give_name(partial, target, error))
                return TRUE;
            g_file_delete(partial, nullptr, nullptr);
            return FALSE;
        }
        bool clash = g_error_matches(copy_error, G_IO_ERROR, G_IO_ERROR_EXISTS);
        if (clash && attempt < 8 && exists(partial, nullptr))
            continue; // someone else's file has that temporary name: draw another
        // A clash means the file was not ours to remove.
        if (!clash)
            g_file_delete(partial, nullptr, nullptr);
        name_the_target(copy_error, temporary, name);
        g_propagate_error(error, g_steal_pointer(&copy_error));
        return FALSE;
    }
}

GFileCopyFlags copy_flags(const Copy &copy)
{
    return static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS |
                                       (copy.all_metadata ? G_FILE_COPY_ALL_METADATA : 0));
}

// A regular file is written under a temporary name next to its target, so a
// failure, a cancel or a killed process never leaves a cut-off file under
// the real name.
gboolean copy_file(Copy &copy, GFile *source, GFile *target, GError **error)
{
    g_autofree char *from = g_file_get_path(source);
    g_autofree char *to = g_file_get_path(target);
    if (from != nullptr && to != nullptr) {
        Kernel result = copy_local(copy, source, target, from, to, error);
        if (result != Kernel::unsupported)
            return result == Kernel::copied;
    }
    return copy_with_gio(copy, source, target, copy_flags(copy), error);
}

// A folder's own metadata, once its contents are in: a read-only folder
// could not have been filled, and writing into it changes its times.
void folder_metadata(const Copy &copy, GFile *source, GFile *target)
{
    g_autofree char *from = g_file_get_path(source);
    g_autofree char *to = g_file_get_path(target);
    if (from != nullptr && to != nullptr) {
        int in = open(from, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int out = open(to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (in >= 0 && out >= 0 && fstat(in, &st) == 0)
            copy_metadata(copy, in, st, out, static_cast<mode_t>(-1));
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
        return;
    }
    // Elsewhere GIO says what it can set.
    std::string attributes = G_FILE_ATTRIBUTE_UNIX_MODE;
    if (copy.all_metadata)
        attributes += "," G_FILE_ATTRIBUTE_UNIX_UID "," G_FILE_ATTRIBUTE_UNIX_GID
                      "," G_FILE_ATTRIBUTE_TIME_MODIFIED "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC
                      "," G_FILE_ATTRIBUTE_TIME_ACCESS "," G_FILE_ATTRIBUTE_TIME_ACCESS_USEC;
    g_autoptr(GFileInfo) info = g_file_query_info(
        source, attributes.c_str(), G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    if (info == nullptr)
        return;
    if (g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_UNIX_MODE)) {
        // Set last, once the owner is known.
        guint32 mode = g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE);
        g_file_info_remove_attribute(info, G_FILE_ATTRIBUTE_UNIX_MODE);
        g_file_set_attributes_from_info(target, info, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                                        nullptr, nullptr);
        g_file_set_attribute_uint32(target, G_FILE_ATTRIBUTE_UNIX_MODE, mode & 07777,
                                    G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
        settle_privilege_bits(source, target);
    } else {
        g_file_set_attributes_from_info(target, info, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                                        nullptr, nullptr);
    }
}

void copy_entry(Copy &copy, GFile *source, GFile *target, GFileType type,
                const std::string &where);

void copy_folder(Copy &copy, GFile *source, GFile *target, const std::string &where)
{
    GError *error = nullptr;
    // Read first: a folder that cannot be listed is not copied at all, rather
    // than copied empty.
    g_autoptr(GFileEnumerator) children = g_file_enumerate_children(
        source, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
        G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, copy.cancellable, &error);
    if (children == nullptr) {
        fail(copy, where, error);
        return;
    }
    if (!g_file_make_directory(target, copy.cancellable, &error)) {
        fail(copy, where, error);
        return;
    }
    for (;;) {
        if (g_cancellable_set_error_if_cancelled(copy.cancellable, &error)) {
            fail(copy, where, error);
            return;
        }
        g_autoptr(GFileInfo) info = g_file_enumerator_next_file(children, copy.cancellable, &error);
        if (info == nullptr)
            break;
        const char *name = g_file_info_get_name(info);
        g_autoptr(GFile) child_source = g_file_get_child(source, name);
        g_autoptr(GFile) child_target = g_file_get_child(target, name);
        copy_entry(copy, child_source, child_target, g_file_info_get_file_type(info),
                   where + "/" + name);
    }
    if (error != nullptr) {
        // The listing broke off: what it did not name is not copied.
        fail(copy, where, error);
        return;
    }
    folder_metadata(copy, source, target);
}

void copy_entry(Copy &copy, GFile *source, GFile *target, GFileType type,
                const std::string &where)
{
    GError *error = nullptr;
    bool copied;
    if (type == G_FILE_TYPE_DIRECTORY) {
        copy_folder(copy, source, target, where);
        return;
    }
    if (type == G_FILE_TYPE_REGULAR)
        copied = copy_file(copy, source, target, &error);
    else // links and special files come into being whole, under their name
        copied = g_file_copy(source, target, copy_flags(copy), copy.cancellable, nullptr, nullptr,
                             &error);
    if (!copied)
        fail(copy, where, error);
}

Copy new_copy(GCancellable *cancellable, GString *log, bool all_metadata)
{
    return Copy{cancellable, log, all_metadata, false, nullptr, current_umask(),
                true,        true, true,         nullptr};
}

// Copies as much of the item as can be; true when all of it was.
bool copy_item(Copy &copy, GFile *source, GFile *target)
{
    g_autofree char *name = g_file_get_basename(source);
    GFileType type =
        g_file_query_file_type(source, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, copy.cancellable);
    // Bytes tell how far a single file has got; in a folder they would run
    // from nothing to all of it once per file.
    if (type != G_FILE_TYPE_REGULAR)
        copy.bytes = nullptr;
    copy_entry(copy, source, target, type, name);
    return !copy.failed;
}

// Where there is no trash, once every entry was copied. A failed entry
// stays, logged, and so does the folder around it.
bool delete_tree(Copy &copy, GFile *file, const std::string &where)
{
    GError *error = nullptr;
    if (g_file_query_file_type(file, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, copy.cancellable) ==
        G_FILE_TYPE_DIRECTORY) {
        g_autoptr(GFileEnumerator) children =
            g_file_enumerate_children(file, G_FILE_ATTRIBUTE_STANDARD_NAME,
                                      G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, copy.cancellable, &error);
        if (children == nullptr) {
            fail(copy, where, error);
            return false;
        }
        bool emptied = true;
        for (;;) {
            g_autoptr(GFileInfo) info =
                g_file_enumerator_next_file(children, copy.cancellable, &error);
            if (info == nullptr)
                break;
            const char *name = g_file_info_get_name(info);
            g_autoptr(GFile) child = g_file_get_child(file, name);
            emptied = delete_tree(copy, child, where + "/" + name) && emptied;
        }
        if (error != nullptr) {
            fail(copy, where, error);
            return false;
        }
        if (!emptied)
            return false;
    }
    if (!g_file_delete(file, copy.cancellable, &error)) {
        fail(copy, where, error);
        return false;
    }
    return true;
}

bool same_or_below(GFile *file, GFile *ancestor)
{
    return g_file_equal(file, ancestor) || g_file_has_prefix(file, ancestor);
}

gboolean overlaps(GFile *source, GFile *target, GFile *destination)
{
    if (g_file_equal(source, target) || g_file_has_prefix(target, source))
        return TRUE;

    // Through links the destination may still lie inside the source. A source
    // that is a link is the link itself, never what it points at.
    g_autofree char *source_path = g_file_get_path(source);
    g_autofree char *destination_path = g_file_get_path(destination);
    g_autofree char *real_source = nullptr;
    g_autofree char *real_destination = nullptr;
    if (source_path != nullptr && !g_file_test(source_path, G_FILE_TEST_IS_SYMLINK))
        real_source = realpath(source_path, nullptr);
    if (destination_path != nullptr)
        real_destination = realpath(destination_path, nullptr);
    if (real_source == nullptr || real_destination == nullptr)
        return FALSE;
    g_autoptr(GFile) resolved_source = g_file_new_for_path(real_source);
    g_autoptr(GFile) resolved_destination = g_file_new_for_path(real_destination);
    return same_or_below(resolved_destination, resolved_source);
}

void move_item(Copy &copy, GFile *source, GFile *target, const char *name)
{
    // GIO's own fallback would copy straight to the real name: do without it.
    GError *failure = nullptr;
    if (g_file_move(source, target,
                    static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS |
                                                G_FILE_COPY_NO_FALLBACK_FOR_MOVE),
                    copy.cancellable, nullptr, nullptr, &failure))
        return;
    bool recurse = g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_WOULD_RECURSE);
    if (!recurse && !g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
        fail(copy, name, failure);
        return;
    }
    g_clear_error(&failure);

    GFileType type =
        g_file_query_file_type(source, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, copy.cancellable);
    // Whatever failed, the source is all there is of it: it stays.
    if (!copy_item(copy, source, target))
        return;
    if (recurse || type == G_FILE_TYPE_DIRECTORY) {
        // A tree copied item by item may differ from its source in ways nobody
        // checked: the source goes to the trash, where it can be got back.
        if (g_file_trash(source, copy.cancellable, &failure))
            return;
        if (!g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
            fail(copy, name, failure);
            return;
        }
        // No trash on that file system (a tmpfs): the copy is whole, and two
        // copies are not what the user asked for.
        g_clear_error(&failure);
        delete_tree(copy, source, name);
        return;
    }
    if (!g_file_delete(source, copy.cancellable, &failure))
        fail(copy, name, failure);
}

} // namespace

gboolean copy_tree(GFile *source, GFile *target, GCancellable *cancellable, GError **error)
{
    Copy copy = new_copy(cancellable, nullptr, false);
    copy_item(copy, source, target);
    if (copy.first != nullptr)
        g_propagate_error(error, copy.first);
    return !copy.failed;
}

gboolean transfer_item(GFile *source, GFile *destination, TransferKind kind,
                       GCancellable *cancellable, GString *log, ItemBytes *bytes)
{
    g_autofree char *name = g_file_get_basename(source);
    Copy copy = new_copy(cancellable, log, kind == TRANSFER_MOVE);
    copy.bytes = bytes;
    if (kind == TRANSFER_TRASH) {
        GError *error = nullptr;
        if (!g_file_trash(source, cancellable, &error))
            fail(copy, name, error);
    } else {
        g_autoptr(GFile) target = g_file_get_child(destination, name);
        if (overlaps(source, target, destination)) {
            fail(copy, name,
                 g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT,
                                     _("Source and destination overlap")));
        } else if (kind == TRANSFER_MOVE) {
            move_item(copy, source, target, name);
        } else {
            copy_item(copy, source, target);
        }
    }
    g_clear_error(&copy.first);
    return !copy.failed;
}

void log_failure(GString *log, const char *name, const GError *error)
{
    // The line that crosses the bound stays whole; later ones are dropped.
    if (log->len < log_limit)
        g_string_append_printf(log, "%s: %s\n", name, error->message);
}
