// Figures every benchmark reports in the same way.
#pragma once

#include <glib.h>

double seconds(gint64 us);

// The process's peak resident set so far, in kB; -1 when /proc cannot tell.
long peak_rss_kb();
