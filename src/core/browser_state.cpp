#include "core/browser_state.h"

#include <string.h>

BrowserState b;

const GtkTargetEntry pin_targets[1] = {
    {const_cast<gchar *>("text/uri-list"), GTK_TARGET_SAME_APP, 0},
};

GCancellable *window_ref()
{
    if (b.window_cancellable != nullptr)
        return G_CANCELLABLE(g_object_ref(b.window_cancellable));
    GCancellable *gone = g_cancellable_new();
    g_cancellable_cancel(gone);
    return gone;
}

void show_error(const char *title, const char *message)
{
    GtkWidget *dialog = gtk_message_dialog_new(GTK_WINDOW(b.window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", title);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message);
    // The window title is what a window list and a screen reader announce.
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
    gtk_widget_show(dialog);
}

char *isolate(const char *name)
{
    // FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE
    return g_strconcat("\u2068", name, "\u2069", nullptr);
}

char *shown_name(GFile *file)
{
    g_autofree char *base = g_file_get_basename(file);
    g_autofree char *shown = nullptr;
    // A remote failure ("Hostname not known") often names neither file nor host.
    if (base == nullptr || strcmp(base, "/") == 0 || !g_file_is_native(file))
        shown = g_file_get_parse_name(file);
    else
        shown = g_filename_display_name(base);
    return isolate(shown);
}

void show_file_error(const char *title_format, GFile *file, const char *message)
{
    g_autofree char *name = shown_name(file);
    g_autofree char *title = g_strdup_printf(title_format, name);
    show_error(title, message);
}

void set_accessible_name(GtkWidget *widget, const char *name)
{
    atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

void fit_title(GtkWindow *dialog)
{
    // A title bar cuts the title where the contents alone make the dialog too
    // narrow, the window manager's as well as GTK's own. GTK's own, with the
    // usual three window buttons, is the measure: it is drawn in the desktop's
    // title font, and a title bar of another kind needs about as much.
    GtkWidget *probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *bar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), gtk_window_get_title(dialog));
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":minimize,maximize,close");
    gtk_window_set_titlebar(GTK_WINDOW(probe), bar);
    gtk_widget_show_all(bar);
    int width = 0;
    gtk_widget_get_preferred_width(bar, nullptr, &width);
    gtk_widget_destroy(probe);
    gtk_widget_set_size_request(GTK_WIDGET(dialog), width, -1);
}

const char *special_folder_icon(const char *path)
{
    static constexpr struct {
        GUserDirectory directory;
        const char *icon;
    } special[] = {
        {G_USER_DIRECTORY_DESKTOP, "user-desktop"},
        {G_USER_DIRECTORY_DOCUMENTS, "folder-documents"},
        {G_USER_DIRECTORY_DOWNLOAD, "folder-download"},
        {G_USER_DIRECTORY_MUSIC, "folder-music"},
        {G_USER_DIRECTORY_PICTURES, "folder-pictures"},
        {G_USER_DIRECTORY_PUBLIC_SHARE, "folder-publicshare"},
        {G_USER_DIRECTORY_TEMPLATES, "folder-templates"},
        {G_USER_DIRECTORY_VIDEOS, "folder-videos"},
    };

    if (path == nullptr)
        return nullptr;
    // Home is compared first, so a special directory configured as the home folder still yields
    // "user-home".
    if (strcmp(path, g_get_home_dir()) == 0)
        return "user-home";
    for (const auto &s : special) {
        // GLib gives null for a directory that is not configured, which strcmp must not receive.
        const char *dir = g_get_user_special_dir(s.directory);
        if (dir != nullptr && strcmp(path, dir) == 0)
            return s.icon;
    }
    return nullptr;
}
