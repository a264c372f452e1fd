// The pinned folders: the list in memory and the pins file.
#pragma once

#include <gtk/gtk.h>

// Where the list is kept: the user configuration directory, "korvane", "pins".
char *pins_path();

// Appends to `pins` every line of `text` that starts with a URI scheme and is
// not in the list yet; lines are split at "\n" only and kept byte for byte.
void read_pin_text(GPtrArray *pins, const char *text);

// Fills `b.pins` from the pins file at start-up; a missing file leaves it empty.
void read_pins();

// Puts `uris` side by side at the gap `position` of `pins`, moving entries that
// are already there and skipping `home_uri` and repeats within `uris`.
void place_pins(GPtrArray *pins, const char *const *uris, guint position, const char *home_uri);

gboolean save_pins();
gboolean add_pins(const char *const *uris, guint position);
gpointer copy_pin(gconstpointer pin, gpointer data);
void remove_pin(GtkMenuItem *item, gpointer folder);
gboolean can_bookmark(GFile *folder);
void bookmark_folder(GtkMenuItem *item, gpointer folder);
