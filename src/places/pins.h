// The pinned folders: the list in memory and the pins file. The store changes
// the list and saves it; whoever asked rebuilds the sidebar when it says so.
#pragma once

#include <gio/gio.h>

// Fills `b.pins` from the pins file at start-up; a missing file leaves it empty.
void read_pins();

// Puts `uris` side by side at the gap `position` (0 before the first pin, the
// pin count after the last) and saves; TRUE when the new list was saved, else
// the list is as it was.
gboolean add_pins(const char *const *uris, guint position);

// Appends `folder` when `can_bookmark` allows it, and saves; TRUE when it did.
gboolean pin_folder(GFile *folder);

// Takes `folder` out of the list and saves; TRUE when it did, else the list is
// as it was.
gboolean unpin(GFile *folder);

// Makes the pins that name `from`, or a place inside it, name the same place
// under `to`, after a rename or a move of `from`, and saves; TRUE when a pin
// changed and the new list was saved, else the list is as it was.
gboolean repin_moved(GFile *from, GFile *to);

// Whether `folder` may be pinned: not the trash, not home, not pinned already.
gboolean can_bookmark(GFile *folder);

// For tests: where the list is kept (the user configuration directory,
// "korvane", "pins"), parsing its text, and writing it.
char *pins_path();
// Appends to `pins` every line of `text` that starts with a URI scheme and is
// not in the list yet; lines are split at "\n" only and kept byte for byte.
void read_pin_text(GPtrArray *pins, const char *text);
// The pin `pin` becomes when `from_uri` moves to `to_uri`; null when `pin`
// is neither `from_uri` nor inside it.
char *moved_pin(const char *pin, const char *from_uri, const char *to_uri);
gboolean save_pins();
