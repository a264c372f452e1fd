// Showing a directory: history, monitoring and the batched listing.
#pragma once

#include <gio/gio.h>

void load(GFile *directory, gboolean history_push);
