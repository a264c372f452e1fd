// The monotonic time that the browser's user-facing delays follow (the
// type-ahead pause, the refresh delay), so that tests can hold it still and
// move it on instead of waiting.
#pragma once

#include <glib.h>

// Microseconds, as g_get_monotonic_time() counts them unless tests hold the clock.
gint64 clock_now();

// Like g_timeout_add, in this clock's time; the id is one g_source_remove takes.
guint clock_timeout_add(guint ms, GSourceFunc function, gpointer data);

// For tests: from clock_hold() on the clock stands still but for clock_advance(),
// which lets the timeouts that fall due run on the next main-loop iteration;
// clock_release() lets it run on from where it stands.
void clock_hold();
void clock_advance(guint ms);
void clock_release();
