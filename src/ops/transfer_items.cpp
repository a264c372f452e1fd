#include "ops/transfer_items.h"

#include <errno.h>
#include <glib/gi18n.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr gsize log_limit = 3500;
// Leaves room for the dot, the marker and the suffix within NAME_MAX.
constexpr gsize partial_stem_bytes = 200;

void set_exists(GError **error)
{
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_EXISTS, _("Target file exists"));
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

// A regular file is written under a temporary name next to its target, so a
// failure, a cancel or a killed process never leaves a cut-off file under
// the real name.
gboolean copy_file(GFile *source, GFile *target, GFileCopyFlags flags, GCancellable *cancellable,
                   GError **error)
{
    if (exists(target, cancellable)) {
        set_exists(error);
        return FALSE;
    }
    g_autoptr(GFile) parent = g_file_get_parent(target);
    g_autofree char *name = g_file_get_basename(target);
    for (int attempt = 0;; attempt++) {
        g_autofree char *temporary = partial_name(name);
        g_autoptr(GFile) partial = g_file_get_child(parent, temporary);
        g_autoptr(GError) copy_error = nullptr;
        if (g_file_copy(source, partial, flags, cancellable, nullptr, nullptr, &copy_error)) {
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
        g_propagate_error(error, g_steal_pointer(&copy_error));
        return FALSE;
    }
}

gboolean copy_item(GFile *source, GFile *target, GFileCopyFlags flags, GCancellable *cancellable,
                   GError **error)
{
    GFileType type =
        g_file_query_file_type(source, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable);
    if (type == G_FILE_TYPE_REGULAR)
        return copy_file(source, target, flags, cancellable, error);
    // Links and special files come into being whole, under their name.
    if (type != G_FILE_TYPE_DIRECTORY)
        return g_file_copy(source, target, flags, cancellable, nullptr, nullptr, error);

    if (!g_file_make_directory(target, cancellable, error))
        return FALSE;
    g_autoptr(GFileEnumerator) children = g_file_enumerate_children(
        source, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable,
        error);
    if (children == nullptr)
        return FALSE;
    GError *failure = nullptr;
    for (;;) {
        g_autoptr(GFileInfo) info = g_file_enumerator_next_file(children, cancellable, &failure);
        if (info == nullptr)
            break;
        const char *name = g_file_info_get_name(info);
        g_autoptr(GFile) child_source = g_file_get_child(source, name);
        g_autoptr(GFile) child_target = g_file_get_child(target, name);
        if (!copy_item(child_source, child_target, flags, cancellable, &failure))
            break;
    }
    if (failure != nullptr) {
        g_propagate_error(error, failure);
        return FALSE;
    }
    return TRUE;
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

} // namespace

gboolean copy_tree(GFile *source, GFile *target, GCancellable *cancellable, GError **error)
{
    return copy_item(source, target, G_FILE_COPY_NOFOLLOW_SYMLINKS, cancellable, error);
}

namespace {

gboolean move_item(GFile *source, GFile *target, GCancellable *cancellable, GError **error)
{
    // GIO's own fallback would copy straight to the real name: do without it.
    GError *failure = nullptr;
    if (g_file_move(source, target,
                    static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS |
                                                G_FILE_COPY_NO_FALLBACK_FOR_MOVE),
                    cancellable, nullptr, nullptr, &failure))
        return TRUE;
    bool recurse = g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_WOULD_RECURSE);
    if (!recurse && !g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
        g_propagate_error(error, failure);
        return FALSE;
    }
    g_clear_error(&failure);

    GFileType type =
        g_file_query_file_type(source, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable);
    if (recurse || type == G_FILE_TYPE_DIRECTORY) {
        // A tree copied item by item may differ from its source in ways nobody
        // checked: the source goes to the trash, where it can be got back.
        return copy_tree(source, target, cancellable, error) &&
               g_file_trash(source, cancellable, error);
    }
    // The same copy and delete that GIO's fallback makes, keeping the metadata as it does.
    return copy_item(source, target,
                     static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS |
                                                 G_FILE_COPY_ALL_METADATA),
                     cancellable, error) &&
           g_file_delete(source, cancellable, error);
}

} // namespace

gboolean transfer_item(GFile *source, GFile *destination, gboolean move, gboolean trash,
                       GCancellable *cancellable, GError **error)
{
    if (trash)
        return g_file_trash(source, cancellable, error);

    g_autofree char *name = g_file_get_basename(source);
    g_autoptr(GFile) target = g_file_get_child(destination, name);
    if (overlaps(source, target, destination)) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT,
                            _("Source and destination overlap"));
        return FALSE;
    }
    return move ? move_item(source, target, cancellable, error)
                : copy_tree(source, target, cancellable, error);
}

void log_failure(GString *log, const char *name, const GError *error)
{
    // The line that crosses the bound stays whole; later ones are dropped.
    if (log->len < log_limit)
        g_string_append_printf(log, "%s: %s\n", name, error->message);
}
