// Showing a directory: history, monitoring and the batched listing.
#pragma once

#include <gio/gio.h>

void load(GFile *directory, gboolean history_push);

// Calls `listed` on the main loop whenever a listing of the folder shown has
// come in whole, a first one or a refresh.
void when_listed(void (*listed)());

// Lets go of the folder shown and of everything that follows it (the listing
// in flight, the monitor, a pending refresh), when the window goes.
void stop_listing();

// True while the rows of a folder left behind are still being removed, a
// slice per main-loop iteration; the view shown gets the model back when the
// store is empty, and the new folder's rows follow.
bool store_emptying();
