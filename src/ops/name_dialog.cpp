#include "ops/name_dialog.h"

#include <glib/gi18n.h>

#include <string.h>

#include <gtk/gtk.h>

#include "core/browser_state.h"
#include "browse/listing.h"
#include "browse/views.h"
#include "places/sidebar.h"

namespace {

/* Translators: titles of error dialogs; %s is the name of the file being renamed, or the name
   typed for the new folder. */
const char *const rename_title = N_("Could not rename \u201c%s\u201d");
const char *const create_title = N_("Could not create the folder \u201c%s\u201d");

void show_name_error(const char *title_format, const char *name, const char *message)
{
    g_autofree char *shown = isolate(name);
    g_autofree char *title = g_strdup_printf(_(title_format), shown);
    show_error(title, message);
}

// Reports a failed rename or folder creation of `file`, or lists the folder
// again with the entry made, `made`, selected and focused.
void name_changed(GFile *made, const GError *error, GFile *file, const char *title_format,
                  GCancellable *window_cancellable)
{
    // The window closed meanwhile: nothing left to report to or to refresh.
    if (g_cancellable_is_cancelled(window_cancellable))
        return;
    if (made == nullptr) {
        show_file_error(_(title_format), file, error->message);
        return;
    }
    if (b.current == nullptr)
        return;
    g_autoptr(GFile) folder = g_file_get_parent(made);
    g_autofree char *name = g_file_get_basename(made);
    const char *names[] = {name, nullptr};
    if (folder != nullptr && g_file_equal(folder, b.current))
        select_when_listed(folder, names);
    load(b.current, FALSE);
    focus_view();
}

void renamed(GObject *source, GAsyncResult *result, gpointer window)
{
    g_autoptr(GCancellable) window_cancellable = G_CANCELLABLE(window);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFile) new_file = g_file_set_display_name_finish(G_FILE(source), result, &error);
    if (new_file != nullptr && !g_cancellable_is_cancelled(window_cancellable))
        folder_moved(G_FILE(source), new_file);
    name_changed(new_file, error, G_FILE(source), rename_title, window_cancellable);
}

void folder_made(GObject *source, GAsyncResult *result, gpointer window)
{
    g_autoptr(GCancellable) window_cancellable = G_CANCELLABLE(window);
    g_autoptr(GError) error = nullptr;
    gboolean done = g_file_make_directory_finish(G_FILE(source), result, &error);
    name_changed(done ? G_FILE(source) : nullptr, error, G_FILE(source), create_title,
                 window_cancellable);
}

GtkWidget *build_dialog(GFile *file, GtkEntry **entry)
{
    bool rename = file != nullptr;
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        /* Translators: titles and confirming buttons of the dialog asking for a name; "Rename" and
           "Create" are verbs. */
        rename ? _("Rename") : _("New Folder"), GTK_WINDOW(b.window), GTK_DIALOG_MODAL, _("Cancel"),
        GTK_RESPONSE_CANCEL, rename ? _("Rename") : _("Create"), GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    fit_title(GTK_WINDOW(dialog));

    *entry = GTK_ENTRY(gtk_entry_new());
    gtk_entry_set_activates_default(*entry, TRUE);
    // The dialog shows no label, so the entry says what it asks for.
    /* Translators: what a screen reader calls the entry of the Rename and New Folder dialogs. */
    set_accessible_name(GTK_WIDGET(*entry), rename ? _("New name") : _("Name of the new folder"));
    if (rename) {
        // The file-system name: a display name may be a lossy stand-in for it.
        g_autofree char *name = g_file_get_basename(file);
        if (name != nullptr && g_utf8_validate(name, -1, nullptr))
            gtk_entry_set_text(*entry, name);
    }
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))),
                      GTK_WIDGET(*entry));
    gtk_widget_show_all(dialog);
    return dialog;
}

void reject_name(GFile *file)
{
    const char *why = _("Enter a valid name.");
    if (file != nullptr)
        show_file_error(_(rename_title), file, why);
    else
        /* Translators: title of an error dialog when the name typed for a new folder is empty or
           not a name. */
        show_error(_("Could not create the folder"), why);
}

void create_folder(const char *name)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFile) child = g_file_get_child_for_display_name(b.current, name, &error);
    if (child == nullptr) {
        show_name_error(create_title, name, error->message);
        return;
    }
    g_file_make_directory_async(child, G_PRIORITY_DEFAULT, nullptr, folder_made, window_ref());
}

} // namespace

bool valid_name(const char *name)
{
    return name != nullptr && name[0] != '\0' && strchr(name, '/') == nullptr &&
           strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

void name_dialog(GFile *file)
{
    GtkEntry *entry = nullptr;
    GtkWidget *dialog = build_dialog(file, &entry);

    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        const char *name = gtk_entry_get_text(entry);
        if (!valid_name(name))
            reject_name(file);
        // Asked for, so done even if the window closes before it is.
        else if (file != nullptr)
            g_file_set_display_name_async(file, name, G_PRIORITY_DEFAULT, nullptr, renamed,
                                          window_ref());
        else if (b.current != nullptr)
            create_folder(name);
    }
    gtk_widget_destroy(dialog);
}
