#include "app/file_manager_bus.h"
#include "app/main_window.h"
#include "app/process_setup.h"
#include "app/text_direction.h"

#include <glib/gi18n.h>
#include <locale.h>

int main(int argc, char **argv)
{
    set_up_process();
    setlocale(LC_ALL, "");
    // KORVANE_LOCALEDIR lets tests and uninstalled runs use catalogues of their own.
    const char *localedir = g_getenv("KORVANE_LOCALEDIR");
    bindtextdomain(GETTEXT_PACKAGE, localedir != nullptr && *localedir != '\0' ? localedir : LOCALEDIR);
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    textdomain(GETTEXT_PACKAGE);

    GtkApplication *application = gtk_application_new("org.korvane.Browser", G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(application, "open", G_CALLBACK(app_open), nullptr);
    g_signal_connect(application, "activate", G_CALLBACK(app_activate), nullptr);
    g_signal_connect(application, "startup", G_CALLBACK(app_startup), nullptr);
    // After GTK's own start-up, which has set a direction of its own by then.
    g_signal_connect(application, "startup",
                     G_CALLBACK(+[](GApplication *, gpointer) { follow_gtk_direction(); }),
                     nullptr);
    int status = g_application_run(G_APPLICATION(application), argc, argv);
    g_object_unref(application);
    return status;
}
