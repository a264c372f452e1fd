// The pinned folders: the list in memory and the pins file.
#pragma once

#include <gtk/gtk.h>

gboolean can_bookmark(GFile *folder);
void bookmark_folder(GtkMenuItem *item, gpointer folder);
