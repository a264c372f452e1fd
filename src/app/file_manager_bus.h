// org.freedesktop.FileManager1: how other programs ask for "Show in folder".
#pragma once

#include <gtk/gtk.h>

// "startup" handler: exports the object and asks for the name. Runs in the
// primary instance only, so a second launch never competes.
void app_startup(GApplication *application, gpointer data);
