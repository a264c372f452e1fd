#include "ops/transfer_items.h"

#include <glib/gi18n.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ops/copy_job.h"
#include "ops/gio_delete.h"
#include "ops/tree_copy.h"
#include "ops/tree_delete.h"

namespace {

constexpr guint32 privilege_bits = S_ISUID | S_ISGID;

bool exists(GFile *file, GCancellable *cancellable)
{
    // Not following links: a dangling link is a name in the way all the same.
    g_autoptr(GFileInfo) info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                  G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable,
                                                  nullptr);
    return info != nullptr;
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

// Gives the finished file its real name; GIO's move refuses an existing
// target when not told to overwrite.
gboolean give_name(GFile *partial, GFile *target, GError **error)
{
    return g_file_move(partial, target, G_FILE_COPY_NOFOLLOW_SYMLINKS, nullptr, nullptr, nullptr,
                       error);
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

// What GIO's progress callback moves on.
struct Progress {
    Copy &copy;
    const std::string &where;
};

// GIO's copy under a temporary name: for locations without a local path.
gboolean copy_with_gio(Copy &copy, GFile *source, GFile *target, GFileCopyFlags flags,
                       const std::string &where, GError **error)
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
        Progress progress{copy, where};
        auto moved = [](goffset current, goffset total, gpointer data) {
            auto *at = static_cast<Progress *>(data);
            report_bytes(at->copy, current, total);
            copy_seam(CopyMoment::file_bytes, at->where);
        };
        if (g_file_copy(source, partial, flags, copy.cancellable, moved, &progress, &copy_error)) {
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

// A folder's own metadata, once its contents are in: a read-only folder
// could not have been filled, and writing into it changes its times.
void folder_metadata(const Copy &copy, GFile *source, GFile *target)
{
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

void copy_entry(Copy &copy, GFile *source, GFile *target, GFileInfo *info, const std::string &where,
                CopiedFile *into);

// Whether a location stopped answering at all: a server that went away
// (its daemon killed, the connection lost) fails every entry after.
bool gone(GFile *file)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFileInfo) info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                  G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr,
                                                  &error);
    return info == nullptr &&
           (error->domain == G_DBUS_ERROR ||
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_MOUNTED) ||
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED) ||
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE));
}

// Records an entry whose copy is complete, for a move to delete.
void completed(CopiedFile *into, CopiedFile entry, const std::string &where)
{
    if (into != nullptr)
        into->children.push_back(std::move(entry));
    copy_seam(CopyMoment::entry_done, where);
}

void copy_folder(Copy &copy, GFile *source, GFile *target, GFileInfo *info,
                 const std::string &where, CopiedFile *into)
{
    GError *error = nullptr;
    // Read first: a folder that cannot be listed is not copied at all, rather
    // than copied empty. What it is read with tells later whether an entry
    // changed after its copy.
    g_autoptr(GFileEnumerator) children =
        g_file_enumerate_children(source, COPIED_FILE_ATTRIBUTES,
                                  G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, copy.cancellable, &error);
    if (children == nullptr) {
        fail(copy, where, error);
        return;
    }
    if (!g_file_make_directory(target, copy.cancellable, &error)) {
        fail(copy, where, error);
        return;
    }
    CopiedFile entry = copied_file(info);
    bool whole = true;
    for (;;) {
        if (g_cancellable_set_error_if_cancelled(copy.cancellable, &error)) {
            fail(copy, where, error);
            return;
        }
        g_autoptr(GFileInfo) child =
            g_file_enumerator_next_file(children, copy.cancellable, &error);
        if (child == nullptr)
            break;
        const char *name = g_file_info_get_name(child);
        g_autoptr(GFile) child_source = g_file_get_child(source, name);
        g_autoptr(GFile) child_target = g_file_get_child(target, name);
        bool failed_before = copy.failed;
        copy.failed = false;
        copy_entry(copy, child_source, child_target, child, where + "/" + name, &entry);
        bool failed_here = copy.failed;
        whole = whole && !failed_here;
        copy.failed = copy.failed || failed_before;
        // Told once, by the entry that met it.
        if (copy.gone || (failed_here && (gone(source) || gone(target)))) {
            copy.gone = true;
            return;
        }
    }
    if (error != nullptr) {
        // The listing broke off: what it did not name is not copied.
        fail(copy, where, error);
        return;
    }
    folder_metadata(copy, source, target);
    if (whole)
        completed(into, std::move(entry), where);
}

// `info` is what the listing said of the source, null when it could not be read.
void copy_entry(Copy &copy, GFile *source, GFile *target, GFileInfo *info, const std::string &where,
                CopiedFile *into)
{
    GError *error = nullptr;
    bool copied;
    GFileType type = info != nullptr ? static_cast<GFileType>(g_file_info_get_attribute_uint32(
                                           info, G_FILE_ATTRIBUTE_STANDARD_TYPE))
                                     : G_FILE_TYPE_UNKNOWN;
    if (type == G_FILE_TYPE_DIRECTORY) {
        copy_folder(copy, source, target, info, where, into);
        return;
    }
    if (type == G_FILE_TYPE_REGULAR)
        copied = copy_with_gio(copy, source, target, copy_flags(copy), where, &error);
    else // links and special files come into being whole, under their name
        copied = g_file_copy(source, target, copy_flags(copy), copy.cancellable, nullptr, nullptr,
                             &error);
    if (!copied)
        fail(copy, where, error);
    else if (info != nullptr)
        completed(into, copied_file(info), where);
}

// What a copy completed, so that a move deletes exactly that: a local copy
// records by descriptors, GIO's by the files' names.
struct Completed {
    CopiedEntry local;
    CopiedFile files;
};

// Copies as much of the item as can be; true when all of it was, and then
// `copied` (when given) says what that was.
bool copy_item(Copy &copy, GFile *source, GFile *target, Completed *copied = nullptr)
{
    g_autofree char *name = g_file_get_basename(source);
    g_autoptr(GFileInfo) info =
        g_file_query_info(source, COPIED_FILE_ATTRIBUTES, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                          copy.cancellable, nullptr);
    GFileType type = info != nullptr ? static_cast<GFileType>(g_file_info_get_attribute_uint32(
                                           info, G_FILE_ATTRIBUTE_STANDARD_TYPE))
                                     : G_FILE_TYPE_UNKNOWN;
    // Bytes tell how far a single file has got; in a folder they would run
    // from nothing to all of it once per file.
    if (type != G_FILE_TYPE_REGULAR)
        copy.bytes = nullptr;
    g_autoptr(GFile) folder = g_file_get_parent(target);
    g_autofree char *from = g_file_is_native(source) ? g_file_get_path(source) : nullptr;
    g_autofree char *into =
        folder != nullptr && g_file_is_native(folder) ? g_file_get_path(folder) : nullptr;
    g_autofree char *target_name = g_file_get_basename(target);
    if (from != nullptr && into != nullptr) {
        copy_local_item(copy, from, into, target_name, copied ? &copied->local : nullptr);
    } else {
        CopiedFile top;
        copy_entry(copy, source, target, info, name, &top);
        if (copied != nullptr && !top.children.empty())
            copied->files = std::move(top.children.front());
    }
    return !copy.failed;
}

// The source entries that the copy completed, and nothing else.
void delete_copied_source(Copy &copy, GFile *source, const Completed &copied)
{
    if (!copied.local.name.empty()) {
        g_autofree char *path = g_file_get_path(source);
        delete_copied(copy, path, copied.local);
    } else if (!copied.files.name.empty()) {
        delete_copied_files(copy, source, copied.files);
    } else {
        // The copy could not tell what it completed: all of it stays.
        g_autofree char *name = g_file_get_basename(source);
        left_in_place(copy, name, false);
    }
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
    Completed copied;
    // Whatever failed, the source is all there is of it: it stays.
    if (!copy_item(copy, source, target, &copied))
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
        // No trash there (a tmpfs, a server): the copy is whole, and two
        // copies are not what the user asked for.
        g_clear_error(&failure);
    }
    delete_copied_source(copy, source, copied);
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
