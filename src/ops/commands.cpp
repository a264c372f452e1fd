#include "ops/commands.h"

#include <errno.h>

#include <glib/gi18n.h>

#include <initializer_list>

#include "core/browser_state.h"
#include "browse/listing.h"
#include "browse/views.h"
#include "ops/clipboard.h"
#include "ops/name_dialog.h"
#include "ops/properties.h"
#include "ops/transfer.h"
#include "places/pins.h"
#include "places/sidebar.h"

const char *const action_labels[10] = {
    /* Translators: file commands of the context and window menus, all of them verbs: "Open" the
       file, "Copy" it. */
    N_("Open"), N_("Open With\u2026"), N_("Cut"), N_("Copy"), N_("Paste"), N_("Rename\u2026"),
    N_("New Folder\u2026"), N_("Move to Trash"), N_("Properties"), N_("Open in Terminal"),
};

// Action names in the window's "win" group, which the keys of a command activate.
const char *const action_names[10] = {
    "open",   "open-with",  "cut",   "copy",       "paste",
    "rename", "new-folder", "trash", "properties", "terminal",
};

namespace {

bool is_directory(GFile *file)
{
    return g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY;
}

void open_file(GFile *file)
{
    if (is_directory(file)) {
        load(file, TRUE);
        return;
    }
    open_default(file);
}

void open_with(GFile *file)
{
    GtkWidget *dialog = gtk_app_chooser_dialog_new(GTK_WINDOW(b.window), GTK_DIALOG_MODAL, file);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        g_autoptr(GAppInfo) application = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog));
        if (application != nullptr) {
            GList files = {file, nullptr, nullptr};
            g_autoptr(GError) error = nullptr;
            if (!g_app_info_launch(application, &files, nullptr, &error))
                /* Translators: title of an error dialog; %s is a file's name. */
                show_file_error(_("Could not open \u201c%s\u201d"), file, error->message);
        }
    }
    gtk_widget_destroy(dialog);
}

constexpr const char *terminal_program = "x-terminal-emulator";

// Looked up before the spawn: the child searches only after it has entered the
// folder, where an empty or relative entry of PATH finds a program that the
// folder itself holds. Here such an entry would name the browser's own working
// directory, which is no better, so only absolute entries count.
char *find_terminal()
{
    // Without PATH, the system's default search path, less its ".".
    const char *search = g_getenv("PATH");
    g_auto(GStrv) dirs =
        g_strsplit(search != nullptr ? search : "/bin:/usr/bin", G_SEARCHPATH_SEPARATOR_S, -1);
    for (char **dir = dirs; *dir != nullptr; dir++) {
        if (!g_path_is_absolute(*dir))
            continue;
        g_autofree char *candidate = g_build_filename(*dir, terminal_program, nullptr);
        if (char *found = g_find_program_in_path(candidate))
            return found;
    }
    return nullptr;
}

void properties_of(GFile *file)
{
    if (!show_properties(file))
        /* Translators: title of an error dialog; %s is a file's name. */
        show_file_error(_("Could not show the properties of \u201c%s\u201d"), file,
                        _("Too many Properties windows are open. Close some and try again."));
}

const char *terminal_title()
{
    /* Translators: title of an error dialog. */
    return _("Could not open a terminal");
}

void open_terminal(GFile *folder)
{
    g_autofree char *path = g_file_get_path(folder);
    if (path == nullptr) {
        show_error(terminal_title(), _("Open in Terminal is available for local folders."));
        return;
    }
    g_autofree char *program = find_terminal();
    if (program == nullptr) {
        // GLib's own words for a program missing from the search path.
        const char *format =
            g_dgettext("glib20", "Failed to execute child process \u201c%s\u201d (%s)");
        g_autofree char *message = g_strdup_printf(format, terminal_program, g_strerror(ENOENT));
        show_error(terminal_title(), message);
        return;
    }
    // The folder travels as the working directory only: no shell ever sees its
    // name. The terminal still sees the name it was asked for as its argv[0].
    char *argv[] = {program, const_cast<char *>(terminal_program), nullptr};
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_async(path, argv, nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr,
                       &error))
        show_error(terminal_title(), error->message);
}

void append_command(GtkWidget *menu, int code)
{
    GtkWidget *item = gtk_menu_item_new_with_label(_(action_labels[code]));
    show_command_key(GTK_MENU_ITEM(item), code);
    g_signal_connect(item, "activate", G_CALLBACK(action), GINT_TO_POINTER(code));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// Offers "Add Bookmark" for the folder in the row under the pointer.
void append_bookmark(GtkWidget *menu, GtkTreePath *path)
{
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(b.store), &iter, path))
        return;
    gboolean is_dir = FALSE;
    g_autofree char *name = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(b.store), &iter, COL_IS_DIR, &is_dir, COL_NAME, &name, -1);
    if (!is_dir)
        return;
    g_autoptr(GFile) folder = g_file_get_child(b.current, name);
    if (g_file_has_uri_scheme(folder, "trash") || !can_bookmark(folder))
        return;

    /* Translators: pins the folder to the sidebar; "Bookmark" as in the file chooser's bookmarks. */
    GtkWidget *item = gtk_menu_item_new_with_label(_("Add Bookmark"));
    g_object_set_data_full(G_OBJECT(item), "folder", g_object_ref(folder), g_object_unref);
    g_signal_connect(item, "activate", G_CALLBACK(bookmark_folder), folder);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// The menu a right-click gives: on an item when `path` is one, else on empty space.
GtkWidget *view_menu(GtkTreePath *path)
{
    GtkWidget *menu = gtk_menu_new();
    if (path != nullptr) {
        for (int code : {ACTION_OPEN, ACTION_OPEN_WITH, ACTION_CUT, ACTION_COPY, ACTION_RENAME,
                         ACTION_TRASH})
            append_command(menu, code);
        append_bookmark(menu, path);
    } else {
        append_command(menu, ACTION_NEW_FOLDER);
        append_command(menu, ACTION_PASTE);
    }
    append_command(menu, ACTION_PROPERTIES);
    append_command(menu, ACTION_TERMINAL);
    g_signal_connect_swapped(menu, "selection-done", G_CALLBACK(gtk_widget_destroy), menu);
    gtk_widget_show_all(menu);
    return menu;
}

} // namespace

void show_command_key(GtkMenuItem *item, int code)
{
    GtkApplication *application = gtk_window_get_application(GTK_WINDOW(b.window));
    if (application == nullptr)
        return;
    g_autofree char *detailed = g_strconcat("win.", action_names[code], nullptr);
    g_auto(GStrv) accels = gtk_application_get_accels_for_action(application, detailed);
    if (accels[0] == nullptr)
        return;
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);
    gtk_accelerator_parse(accels[0], &key, &modifiers);
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, modifiers);
}

void bookmark_folder(GtkMenuItem *, gpointer folder)
{
    if (pin_folder(G_FILE(folder)))
        places_changed(b.volume_monitor, nullptr, nullptr);
}

void action(GtkMenuItem *, gpointer data)
{
    int code = GPOINTER_TO_INT(data);
    g_autoptr(GPtrArray) files = selection();
    GFile *first = files->len > 0 ? G_FILE(g_ptr_array_index(files, 0)) : nullptr;

    switch (code) {
    case ACTION_OPEN:
        if (first != nullptr)
            open_file(first);
        break;
    case ACTION_OPEN_WITH:
        if (first != nullptr)
            open_with(first);
        break;
    case ACTION_CUT:
    case ACTION_COPY:
        if (first != nullptr)
            offer_clip(files, code == ACTION_CUT);
        break;
    case ACTION_PASTE:
        request_paste();
        break;
    case ACTION_RENAME:
        if (first != nullptr)
            name_dialog(first);
        break;
    case ACTION_NEW_FOLDER:
        name_dialog(nullptr);
        break;
    case ACTION_TRASH:
        if (first != nullptr)
            start_transfer(files, TRANSFER_TRASH);
        break;
    case ACTION_PROPERTIES:
        properties_of(first != nullptr ? first : b.current);
        break;
    case ACTION_TERMINAL:
        open_terminal(first != nullptr && is_directory(first) ? first : b.current);
        break;
    default:
        break;
    }
}

gboolean context(GtkWidget *view, GdkEventButton *event, gpointer)
{
    if (event->type != GDK_BUTTON_PRESS || event->button != 3)
        return FALSE;

    GtkTreePath *path = select_under_pointer(view, static_cast<int>(event->x),
                                             static_cast<int>(event->y));
    GtkWidget *menu = view_menu(path);
    if (path != nullptr)
        gtk_tree_path_free(path);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
    return TRUE;
}

gboolean context_key(GtkWidget *view, gpointer)
{
    g_autoptr(GtkTreePath) anchor = focused_selection();
    GtkWidget *menu = view_menu(anchor);
    GdkRectangle area = {0, 0, 1, 1};
    GdkWindow *window = item_area(view, anchor, &area);
    gtk_menu_popup_at_rect(GTK_MENU(menu), window, &area, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    // From the keyboard the first item is where the arrows start.
    gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), FALSE);
    return TRUE;
}
