// Showing a directory: history, monitoring and the batched listing.
#pragma once

#include <gio/gio.h>

void load(GFile *directory, gboolean history_push);

// Lets go of the folder shown and of everything that follows it (the listing
// in flight, the monitor, a pending refresh), when the window goes.
void stop_listing();
