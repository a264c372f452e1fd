// Showing a directory: history, monitoring and the batched listing.
#pragma once

#include <gio/gio.h>

void load(GFile *directory, gboolean history_push);

// Stops following the folder shown: the listing in flight, the monitor and a
// pending refresh. The folder itself stays current.
void stop_listing();
