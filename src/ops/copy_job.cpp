#include "ops/copy_job.h"

#include <glib/gi18n.h>
#include <string.h>


namespace {

// Leaves room for the dot, the marker and the suffix within NAME_MAX.
constexpr gsize partial_stem_bytes = 200;
constexpr mode_t privilege_bits = S_ISUID | S_ISGID;

} // namespace

Copy new_copy(GCancellable *cancellable, GString *log, bool all_metadata)
{
    return Copy{cancellable, log, all_metadata, false, false, nullptr, true, true, true, nullptr};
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

void report_bytes(const Copy &copy, gint64 copied, gint64 size)
{
    if (copy.bytes == nullptr)
        return;
    copy.bytes->size = size;
    copy.bytes->copied = copied;
}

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

void set_exists(GError **error)
{
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_EXISTS, _("Target file exists"));
}

const char *gio_text(const char *message)
{
    return g_dgettext("glib20", message);
}

GError *errno_error(int errsv, const char *format, const char *path)
{
    g_autofree char *shown = g_filename_display_name(path);
    return g_error_new(G_IO_ERROR, g_io_error_from_errno(errsv), format, shown,
                       g_strerror(errsv));
}

GError *changed_error(const char *path)
{
    g_autofree char *shown = g_filename_display_name(path);
    /* Translators: %s is a file's path. A copy found another file or a link
       where it had just read or made this one, and left it alone. */
    return g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, _("%s changed during the copy"), shown);
}

void left_in_place(Copy &copy, const std::string &where, bool appeared)
{
    /* Translators: why a file that was put into a folder while the folder was moved is
       still at the folder's old place. */
    const char *added = _("Added during the move, so left in place");
    /* Translators: why a moved file or folder is still at its old place. */
    const char *changed = _("Changed during the move, so left in place");
    fail(copy, where,
         g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, appeared ? added : changed));
}

mode_t copied_mode(mode_t mode, bool same_owner)
{
    mode &= 07777;
    return same_owner ? mode : mode & ~privilege_bits;
}
