// Find as you type in the views: printable keys move the cursor to, and
// select, the first entry whose shown name starts with what was typed.
// Typing goes on until a pause, Escape, a key that is no text or a click;
// BackSpace takes back the last key.
#pragma once

#include <gtk/gtk.h>

// "key-press-event" of both views.
gboolean type_ahead(GtkWidget *view, GdkEventKey *event, gpointer data);
// "button-press-event" and "focus-out-event" of both views: a click or
// leaving the view ends the search.
gboolean type_ahead_interrupted(GtkWidget *view, GdkEvent *event, gpointer data);
// Forgets what was typed: a command key or another folder ends the search.
void end_type_ahead();

// For tests: how many names the searches have compared with the text so far.
guint64 type_ahead_comparisons();
