#include "core/clock.h"

namespace {

bool held = false;
gint64 held_at = 0; // the time while held
gint64 offset = 0;  // added to the real time once released, so the clock never runs back

struct ClockSource {
    GSource source;
    gint64 due;
    guint interval_ms;
};

gboolean clock_source_prepare(GSource *source, gint *timeout)
{
    auto *clock = reinterpret_cast<ClockSource *>(source);
    gint64 left = clock->due - clock_now();
    if (left <= 0) {
        *timeout = 0;
        return TRUE;
    }
    // A held clock moves only when a test advances it, which wakes the context.
    *timeout = held ? -1 : static_cast<gint>(MIN((left + 999) / 1000, G_MAXINT));
    return FALSE;
}

gboolean clock_source_check(GSource *source)
{
    return reinterpret_cast<ClockSource *>(source)->due <= clock_now();
}

gboolean clock_source_dispatch(GSource *source, GSourceFunc callback, gpointer data)
{
    if (callback == nullptr || !callback(data))
        return G_SOURCE_REMOVE;
    auto *clock = reinterpret_cast<ClockSource *>(source);
    clock->due = clock_now() + gint64{clock->interval_ms} * 1000;
    return G_SOURCE_CONTINUE;
}

GSourceFuncs clock_source_funcs = {
    clock_source_prepare, clock_source_check, clock_source_dispatch, nullptr, nullptr, nullptr,
};

} // namespace

gint64 clock_now()
{
    return held ? held_at : g_get_monotonic_time() + offset;
}

guint clock_timeout_add(guint ms, GSourceFunc function, gpointer data)
{
    GSource *source = g_source_new(&clock_source_funcs, sizeof(ClockSource));
    auto *clock = reinterpret_cast<ClockSource *>(source);
    clock->interval_ms = ms;
    clock->due = clock_now() + gint64{ms} * 1000;
    g_source_set_name(source, "clock timeout");
    g_source_set_callback(source, function, data, nullptr);
    guint id = g_source_attach(source, nullptr);
    g_source_unref(source);
    return id;
}

void clock_hold()
{
    if (held)
        return;
    held_at = clock_now();
    held = true;
}

void clock_advance(guint ms)
{
    held_at += gint64{ms} * 1000;
    g_main_context_wakeup(nullptr);
}

void clock_release()
{
    if (!held)
        return;
    offset = held_at - g_get_monotonic_time();
    held = false;
    g_main_context_wakeup(nullptr);
}
