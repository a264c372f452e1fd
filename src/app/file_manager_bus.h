// org.freedesktop.FileManager1: how other programs ask for "Show in folder".
#pragma once

#include <gtk/gtk.h>

// Exports the object on the application's bus connection and asks for the
// well-known name without taking it from a file manager that holds it.
void export_file_manager(GtkApplication *application);
// "startup" handler: runs in the primary instance only, so a second launch never competes.
void app_startup(GApplication *application, gpointer data);
