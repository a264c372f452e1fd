#include "ops/clipboard.h"

#include <string.h>

#include "core/browser_state.h"
#include "ops/transfer.h"

namespace {

constexpr const char *copied_files_target = "x-special/gnome-copied-files";

// The owner data of one offer; the clipboard frees it through `clip_clear`.
struct Clip {
    char **uris;
    gboolean cut;
};

void clip_get(GtkClipboard *, GtkSelectionData *data, guint info, gpointer owner)
{
    auto *clip = static_cast<Clip *>(owner);
    // `info` is the last number of the matching entry in `targets`: 0 for the plain list, 1 for
    // the marked text.
    if (info == 0) {
        gtk_selection_data_set_uris(data, clip->uris);
        return;
    }
    g_autofree char *joined = g_strjoinv("\n", clip->uris);
    g_autofree char *text = g_strdup_printf("%s\n%s", clip->cut ? "cut" : "copy", joined);
    // No line feed after the last URI and no NUL: what other file managers read.
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar *>(text), static_cast<gint>(strlen(text)));
}

void clip_clear(GtkClipboard *, gpointer owner)
{
    auto *clip = static_cast<Clip *>(owner);
    g_strfreev(clip->uris);
    g_free(clip);
}

void add_uri(GPtrArray *files, const char *uri)
{
    // Strings without a scheme are dropped, such as the empty piece that a final line feed leaves
    // after splitting.
    g_autofree char *scheme = g_uri_parse_scheme(uri);
    if (scheme != nullptr)
        g_ptr_array_add(files, g_file_new_for_uri(uri));
}

// The window closed before the clipboard answered: no folder to paste into.
void paste(GPtrArray *files, TransferKind kind, GCancellable *window_cancellable)
{
    if (files->len > 0 && !g_cancellable_is_cancelled(window_cancellable))
        start_transfer(files, kind);
}

void uris_received(GtkClipboard *, GtkSelectionData *data, gpointer window)
{
    g_autoptr(GCancellable) window_cancellable = G_CANCELLABLE(window);
    g_autoptr(GPtrArray) files = g_ptr_array_new_with_free_func(g_object_unref);
    g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
    for (char **uri = uris; uri != nullptr && *uri != nullptr; uri++)
        add_uri(files, *uri);
    paste(files, TRANSFER_COPY, window_cancellable);
}

void copied_files_received(GtkClipboard *clipboard, GtkSelectionData *data, gpointer window)
{
    gint length = gtk_selection_data_get_length(data);
    if (length <= 0) {
        // An owner that offers a plain URI list only; the reference goes on with the request.
        gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("text/uri-list"),
                                       uris_received, window);
        return;
    }
    g_autoptr(GCancellable) window_cancellable = G_CANCELLABLE(window);
    g_autofree char *text =
        g_strndup(reinterpret_cast<const char *>(gtk_selection_data_get_data(data)), length);
    g_auto(GStrv) lines = g_strsplit(text, "\n", -1);
    if (lines[0] == nullptr)
        return;
    // Some programs end the lines with CR LF, as a URI list does; a URI never holds a bare CR.
    for (char **line = lines; *line != nullptr; line++) {
        size_t end = strlen(*line);
        if (end > 0 && (*line)[end - 1] == '\r')
            (*line)[end - 1] = '\0';
    }
    g_autoptr(GPtrArray) files = g_ptr_array_new_with_free_func(g_object_unref);
    for (char **line = lines + 1; *line != nullptr; line++)
        add_uri(files, *line);
    paste(files, strcmp(lines[0], "cut") == 0 ? TRANSFER_MOVE : TRANSFER_COPY, window_cancellable);
}

} // namespace

void offer_clip(GPtrArray *files, gboolean cut)
{
    auto *clip = g_new0(Clip, 1);
    // The extra zeroed slot is the null that ends the vector for g_strjoinv and g_strfreev.
    clip->uris = g_new0(char *, files->len + 1);
    clip->cut = cut;
    for (guint i = 0; i < files->len; i++)
        clip->uris[i] = g_file_get_uri(G_FILE(g_ptr_array_index(files, i)));

    static const GtkTargetEntry targets[] = {
        {const_cast<gchar *>("text/uri-list"), 0, 0},
        {const_cast<gchar *>(copied_files_target), 0, 1},
    };
    GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // When the offer fails GTK does not call the clear function, so the record is freed here.
    // After success it belongs to the clipboard.
    if (!gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), clip_get,
                                     clip_clear, clip))
        clip_clear(clipboard, clip);
}

void request_paste()
{
    gtk_clipboard_request_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                                   gdk_atom_intern_static_string(copied_files_target),
                                   copied_files_received, window_ref());
}
