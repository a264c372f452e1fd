#include "ops/copy_report.h"

namespace {

constexpr gsize log_limit = 3500;

std::atomic<CopySeam> seam_call{nullptr};
std::atomic<gpointer> seam_data{nullptr};

} // namespace

void log_failure(GString *log, const char *name, const GError *error)
{
    // The line that crosses the bound stays whole; later ones are dropped.
    if (log->len < log_limit)
        g_string_append_printf(log, "%s: %s\n", name, error->message);
}

void copy_seam(CopyMoment moment, const std::string &where)
{
    if (CopySeam call = seam_call.load())
        call(moment, where.c_str(), seam_data.load());
}

void set_copy_seam(CopySeam seam, gpointer data)
{
    seam_data = data;
    seam_call = seam;
}
