// The application's entry handlers and the one main window.
#pragma once

#include <gtk/gtk.h>

void create_window(GtkApplication *application, GFile *first);
// Shows the location in the one window, building the window when there is none yet.
void show_location(GtkApplication *application, GFile *location);
void app_activate(GApplication *application, gpointer data);
void app_open(GApplication *application, GFile **files, gint n_files, const gchar *hint,
              gpointer data);
