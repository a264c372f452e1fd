/*
 * Converts GLib's microsecond times to seconds and scans the kernel's status text for the peak
 * memory figure the benchmarks print.
 */
#include "bench_common.h"

#include <stdlib.h>
#include <string.h>

double seconds(gint64 us)
{
    return static_cast<double>(us) / G_USEC_PER_SEC;
}

long peak_rss_kb()
{
    g_autofree char *status = nullptr;
    if (!g_file_get_contents("/proc/self/status", &status, nullptr, nullptr))
        return -1;
    const char *line = strstr(status, "VmHWM:");
    return line != nullptr ? strtol(line + strlen("VmHWM:"), nullptr, 10) : -1;
}
