#include "app/file_manager_bus.h"
#include "app/main_window.h"

int main(int argc, char **argv)
{
    GtkApplication *application = gtk_application_new("org.korvane.Browser", G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(application, "open", G_CALLBACK(app_open), nullptr);
    g_signal_connect(application, "activate", G_CALLBACK(app_activate), nullptr);
    g_signal_connect(application, "startup", G_CALLBACK(app_startup), nullptr);
    int status = g_application_run(G_APPLICATION(application), argc, argv);
    g_object_unref(application);
    return status;
}
