// Find as you type in the views: printable keys move the cursor to, and
// select, the first entry whose shown name starts with what was typed.
#pragma once

#include <gtk/gtk.h>

// "key-press-event" of both views.
gboolean type_ahead(GtkWidget *view, GdkEventKey *event, gpointer data);
// Forgets what was typed: a command key or another folder ends the search.
void end_type_ahead();
