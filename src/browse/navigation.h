// Back, Forward, the location entry and the ancestors menu.
#pragma once

#include <gtk/gtk.h>

void navigate(GtkButton *button, gpointer step);
void typed(GtkEntry *entry, gpointer data);
void path_menu(GtkButton *button, gpointer data);
