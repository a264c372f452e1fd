#include "ops/properties.h"

#include <glib/gi18n.h>

#include "core/browser_state.h"

namespace {

constexpr guint32 permission_bits = 07777;
constexpr guint32 execute_bits = 0111;
constexpr const char *properties_attributes =
    "standard::display-name,standard::type,standard::content-type,standard::size,"
    "time::modified,unix::mode";
// Any program on the session bus may ask for Properties windows.
constexpr guint max_windows = 16;

// The Properties windows by file URI: the dialog, or null while its details
// are still being read.
GHashTable *windows()
{
    static GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    return table;
}

// A query that ended without a dialog, and a dialog that went.
void forget_window(GFile *file, GtkWidget *dialog)
{
    g_autofree char *uri = g_file_get_uri(file);
    if (g_hash_table_lookup(windows(), uri) == dialog)
        g_hash_table_remove(windows(), uri);
}

void window_gone(GtkWidget *dialog, gpointer file)
{
    forget_window(G_FILE(file), dialog);
}

} // namespace

// Shifting right by two puts each class's read bit on its execute bit, so group and others gain
// execution only where they may read; the owner gains it regardless. For 0640 the shift gives
// 0150, the mask leaves 0110, and the result is 0750.
guint32 allow_execution(guint32 mode)
{
    guint32 permissions = mode & permission_bits;
    return permissions | ((permissions >> 2) & execute_bits) | 0100;
}

// Clears the three execute bits and the file type but keeps the special bits: 04755 becomes 04644.
// It is not the exact inverse of allow_execution: 0744 becomes 0644, which allowing turns into
// 0755.
guint32 forbid_execution(guint32 mode)
{
    return mode & 07666;
}

// Each optional attribute is tested before it is read, because a file system may not supply it; a
// translated word then takes its place. The caller frees the returned string.
char *property_lines(GFile *file, GFileInfo *info)
{
    g_autofree char *location = g_file_get_parse_name(file);

    const char *content_type =
        g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE)
            ? g_file_info_get_content_type(info)
            : nullptr;
    g_autofree char *type = content_type != nullptr ? g_content_type_get_description(content_type)
                                                    : g_strdup(_("Unknown"));

    g_autofree char *size = g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_SIZE)
                                ? g_format_size(static_cast<guint64>(g_file_info_get_size(info)))
                                : g_strdup(_("Unavailable"));

    // GIO hands the time out in UTC; it is shown so, unlike the list's local time.
    g_autoptr(GDateTime) time = g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_TIME_MODIFIED)
                                    ? g_file_info_get_modification_date_time(info)
                                    : nullptr;
    g_autofree char *modified =
        time != nullptr ? g_date_time_format(time, "%Y-%m-%d %H:%M") : g_strdup(_("Unavailable"));

    // A regular file's mode of 0100644 is masked to 0644 and padded to four digits, so the special
    // bits have a place of their own, as in "1777".
    g_autofree char *permissions =
        g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_UNIX_MODE)
            ? g_strdup_printf("%04o",
                              g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE) &
                                  permission_bits)
            : g_strdup(_("Unavailable"));

    /* Translators: the lines of the Properties dialog, a label, two spaces and its value on each.
       Keep the five %s in this order and the line breaks; "Modified" is the date of the last
       change. */
    return g_strdup_printf(_("Location  %s\nType  %s\nSize  %s\nModified  %s\nPermissions  %s"),
                           location, type, size, modified, permissions);
}

namespace {

/* Translators: title of an error dialog; %s is a file's name. */
const char *const mode_title = N_("Could not change the permissions of \u201c%s\u201d");

// Asked for with Apply, so the change is made even when the window closes
// meanwhile; only there is nobody left to tell why it was not.
struct ModeChange {
    GCancellable *window_cancellable;
    gboolean allow;
};

void permissions_written(GObject *source, GAsyncResult *result, gpointer window)
{
    g_autoptr(GCancellable) window_cancellable = G_CANCELLABLE(window);
    g_autoptr(GError) error = nullptr;
    if (!g_file_set_attributes_finish(G_FILE(source), result, nullptr, &error) &&
        !g_cancellable_is_cancelled(window_cancellable))
        show_file_error(_(mode_title), G_FILE(source), error->message);
}

void executable_mode(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *change = static_cast<ModeChange *>(data);
    g_autoptr(GCancellable) window_cancellable = change->window_cancellable;
    gboolean allow = change->allow;
    delete change;

    auto *file = G_FILE(source);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFileInfo) info = g_file_query_info_finish(file, result, &error);
    if (info == nullptr) {
        if (!g_cancellable_is_cancelled(window_cancellable))
            show_file_error(_(mode_title), file, error->message);
        return;
    }
    // The dialog judged the file as it was when it opened; it may have been replaced since.
    if (g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR ||
        !g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_UNIX_MODE)) {
        if (!g_cancellable_is_cancelled(window_cancellable))
            show_file_error(_(mode_title), file,
                            _("This file no longer supports changing executable permissions."));
        return;
    }

    guint32 mode = g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE);
    g_autoptr(GFileInfo) changed = g_file_info_new();
    g_file_info_set_attribute_uint32(changed, G_FILE_ATTRIBUTE_UNIX_MODE,
                                     allow ? allow_execution(mode) : forbid_execution(mode));
    g_file_set_attributes_async(file, changed, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                                G_PRIORITY_DEFAULT, nullptr, permissions_written,
                                g_steal_pointer(&window_cancellable));
}

void properties_response(GtkDialog *dialog, int response, gpointer check_button)
{
    if (response == GTK_RESPONSE_APPLY && check_button != nullptr) {
        auto *file = G_FILE(g_object_get_data(G_OBJECT(dialog), "file"));
        gboolean allow = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check_button));
        gboolean was = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "was-executable"));
        if (allow != was)
            g_file_query_info_async(file, "standard::type,unix::mode",
                                    G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, G_PRIORITY_DEFAULT,
                                    nullptr, executable_mode, new ModeChange{window_ref(), allow});
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

} // namespace

void properties(GObject *source, GAsyncResult *result, gpointer data)
{
    g_autoptr(GCancellable) window_cancellable = G_CANCELLABLE(data);
    GFile *file = G_FILE(source);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFileInfo) info = g_file_query_info_finish(file, result, &error);
    // The window closed before the details arrived: no dialog without it.
    if (g_cancellable_is_cancelled(window_cancellable)) {
        forget_window(file, nullptr);
        return;
    }
    if (info == nullptr) {
        forget_window(file, nullptr);
        /* Translators: title of an error dialog; %s is a file's name. */
        show_file_error(_("Could not show the properties of \u201c%s\u201d"), file, error->message);
        return;
    }

    g_autofree char *lines = property_lines(file, info);
    GtkWidget *dialog = gtk_message_dialog_new(GTK_WINDOW(b.window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               GTK_MESSAGE_OTHER, GTK_BUTTONS_CLOSE, "%s",
                                               g_file_info_get_display_name(info));
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", lines);
    gtk_window_set_title(GTK_WINDOW(dialog), _("Properties"));
    fit_title(GTK_WINDOW(dialog));

    GtkWidget *check = nullptr;
    if (g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR &&
        g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_UNIX_MODE)) {
        guint32 mode = g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE);
        gboolean executable = (mode & execute_bits) != 0;
        check = gtk_check_button_new_with_label(_("Allow executing file as a program"));
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), executable);
        GtkWidget *area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        gtk_container_add(GTK_CONTAINER(area), check);
        gtk_dialog_add_button(GTK_DIALOG(dialog), _("Apply"), GTK_RESPONSE_APPLY);
        g_object_set_data_full(G_OBJECT(dialog), "file", g_object_ref(file), g_object_unref);
        g_object_set_data(G_OBJECT(dialog), "was-executable", GINT_TO_POINTER(executable));
    }

    g_signal_connect(dialog, "response", G_CALLBACK(properties_response), check);
    g_signal_connect_data(
        dialog, "destroy", G_CALLBACK(window_gone), g_object_ref(file),
        +[](gpointer held, GClosure *) { g_object_unref(held); }, G_CONNECT_DEFAULT);
    g_hash_table_insert(windows(), g_file_get_uri(file), dialog);
    gtk_widget_show_all(dialog);
}

bool show_properties(GFile *file)
{
    g_autofree char *uri = g_file_get_uri(file);
    gpointer dialog = nullptr;
    if (g_hash_table_lookup_extended(windows(), uri, nullptr, &dialog)) {
        // Still on its way, or open: the one window of this file comes forward.
        if (dialog != nullptr)
            gtk_window_present(GTK_WINDOW(dialog));
        return true;
    }
    if (g_hash_table_size(windows()) >= max_windows)
        return false;
    g_hash_table_insert(windows(), g_steal_pointer(&uri), nullptr);
    // The details are only there to be shown: the query stops with the window.
    g_file_query_info_async(file, properties_attributes, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                            G_PRIORITY_DEFAULT, b.window_cancellable, properties, window_ref());
    return true;
}
