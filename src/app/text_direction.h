// Which way the window reads: the direction of the desktop's language.
#pragma once

// Sets GTK's default direction from GTK's own catalogue for the language, also
// for a language this program has no catalogue for. Call after GTK is set up.
void follow_gtk_direction();
