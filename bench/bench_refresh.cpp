// A folder that another program writes to steadily: how often the view catches
// up, the fewest rows it shows meanwhile, how much CPU the browser spends, how
// long each new file takes to show, the longest main-loop iteration, and how
// long it takes to show everything once the writing stops.
//
// Usage: bench_refresh [ENTRIES [FILES_PER_SECOND [SECONDS [grid|list]]]]
// (default: 5000 1000 5 grid)

#include "core/browser_state.h"
#include "app/main_window.h"
#include "app/process_setup.h"
#include "browse/listing.h"
#include "browse/views.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Counts rows in the model, so "shown" in the results means present in the store, not painted.
// Needs the window, because window_destroyed() sets b.store to null.
int rows()
{
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(b.store), nullptr);
}

// User plus system time of this process so far; callers subtract two readings. 1 s and 250000 µs
// give 1.25.
double cpu_seconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void touch(const std::string &path)
{
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0)
        close(fd);
}

gint64 longest_iteration_us = 0;

// One turn of the main loop that sleeps in poll as the program's own loop
// does, so that only the work dispatched counts as the browser's: a loop
// that spins between turns would bill its own wake-ups to the browser.
void turn(GMainContext *context)
{
    static std::vector<GPollFD> fds(16);
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    gint timeout = 0;
    gint needed;
    while ((needed = g_main_context_query(context, priority, &timeout, fds.data(),
                                          static_cast<gint>(fds.size()))) >
           static_cast<gint>(fds.size()))
        fds.resize(static_cast<size_t>(needed));
    g_main_context_get_poll_func(context)(fds.data(), static_cast<guint>(needed), timeout);
    gint64 before = g_get_monotonic_time();
    if (g_main_context_check(context, priority, fds.data(), needed))
        g_main_context_dispatch(context);
    longest_iteration_us = std::max(longest_iteration_us, g_get_monotonic_time() - before);
}

// Turns the main loop until `done` holds or `cap_us` passes; returns whether it held.
// Rows change only in a dispatch, so `done` is asked after each; a tick wakes
// the loop for what no event tells, the writer's exit.
template <typename Done> bool pump(gint64 cap_us, Done done)
{
    GMainContext *context = g_main_context_default();
    guint tick = g_timeout_add(10, [](gpointer) { return gboolean{G_SOURCE_CONTINUE}; }, nullptr);
    gint64 deadline = g_get_monotonic_time() + cap_us;
    bool held;
    while (!(held = done()) && g_get_monotonic_time() <= deadline)
        turn(context);
    g_source_remove(tick);
    return held;
}

// The targets of the two runs make bench makes, by folder size and rate.
struct Target {
    int entries;
    int rate;
    double cpu_percent;
};
constexpr Target targets[] = {{100000, 1, 5.0}, {5000, 1000, 30.0}};
constexpr double target_show_s = 0.5;
constexpr double target_iteration_ms = 50.0;

const char *over(bool met)
{
    return met ? "" : "  OVER TARGET";
}

} // namespace

int main(int argc, char **argv)
{
    int entries = argc > 1 ? atoi(argv[1]) : 5000;
    int rate = argc > 2 ? atoi(argv[2]) : 1000;
    int duration = argc > 3 ? atoi(argv[3]) : 5;
    const char *view = argc > 4 ? argv[4] : "grid";
    if (entries <= 0 || rate <= 0 || duration <= 0 ||
        (strcmp(view, "grid") != 0 && strcmp(view, "list") != 0)) {
        fprintf(stderr, "usage: %s [ENTRIES [FILES_PER_SECOND [SECONDS [grid|list]]]]\n",
                argv[0]);
        return 2;
    }
    // As the program's main does (GDK_GL= measures with a GL stack).
    set_up_process();
    gtk_init(&argc, &argv);

    g_autofree char *root = g_dir_make_tmp("korvane-bench-refresh-XXXXXX", nullptr);
    if (root == nullptr)
        return 1;
    std::string folder = root;
    for (int i = 0; i < entries; i++)
        touch(folder + "/e-" + std::to_string(i));

    g_autoptr(GtkApplication) application =
        gtk_application_new("org.korvane.BenchRefresh", G_APPLICATION_NON_UNIQUE);
    if (!g_application_register(G_APPLICATION(application), nullptr, nullptr))
        return 1;
    g_autoptr(GFile) location = g_file_new_for_path(root);
    create_window(application, location);
    gtk_window_present(GTK_WINDOW(b.window));
    if (strcmp(view, "list") == 0) {
        GtkWidget *item = g_object_ref_sink(gtk_check_menu_item_new());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
        change_view(GTK_CHECK_MENU_ITEM(item), const_cast<char *>("list"));
        g_object_unref(item);
    }
    if (!pump(60 * G_USEC_PER_SEC, [&] { return rows() == entries; })) {
        fprintf(stderr, "the folder did not show\n");
        return 1;
    }

    // Another process, so that the browser's CPU time is its own.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return 1;
    int fewest = rows(), catch_ups = 0, last = rows();
    double cpu_before = cpu_seconds();
    longest_iteration_us = 0;
    gint64 start = g_get_monotonic_time();
    pid_t writer = fork();
    if (writer == 0) {
        int written = 0;
        // The parent times each file from here: the writer keeps to the schedule.
        gint64 begin = start;
        for (gint64 now = begin; now < begin + gint64{duration} * G_USEC_PER_SEC;
             now = g_get_monotonic_time()) {
            gint64 due = begin + gint64{written} * G_USEC_PER_SEC / rate;
            if (due > now)
                g_usleep(static_cast<gulong>(due - now));
            touch(folder + "/w-" + std::to_string(written));
            written++;
        }
        if (write(pipe_fds[1], &written, sizeof written) != sizeof written)
            _exit(1);
        _exit(0);
    }
    int status = 0;
    // File k is written at start + k / rate; it is shown once the rows pass entries + k.
    gint64 slowest_show_us = 0;
    double shown_total_s = 0;
    int shown_count = 0;
    pump(gint64{duration + 30} * G_USEC_PER_SEC, [&] {
        int now_rows = rows();
        fewest = std::min(fewest, now_rows);
        if (now_rows > last) {
            catch_ups++;
            gint64 now = g_get_monotonic_time();
            for (int k = std::max(last, entries) - entries; k < now_rows - entries; k++) {
                gint64 due = start + gint64{k} * G_USEC_PER_SEC / rate;
                slowest_show_us = std::max(slowest_show_us, now - due);
                shown_total_s += static_cast<double>(now - due) / 1e6;
                shown_count++;
            }
        }
        last = now_rows;
        return waitpid(writer, &status, WNOHANG) == writer;
    });
    int written = 0;
    if (read(pipe_fds[0], &written, sizeof written) != sizeof written)
        return 1;
    double writing_s = static_cast<double>(g_get_monotonic_time() - start) / 1e6;
    double cpu_writing = cpu_seconds() - cpu_before;

    gint64 stopped = g_get_monotonic_time();
    int expected = entries + written;
    bool converged = pump(60 * G_USEC_PER_SEC, [&] {
        fewest = std::min(fewest, rows());
        return rows() == expected;
    });
    double converge_s = static_cast<double>(g_get_monotonic_time() - stopped) / 1e6;

    printf("%s view, folder: %d entries, %d files written in %.1f s (%.0f a second)\n", view,
           entries, written, writing_s, written / writing_s);
    double cpu_percent = 100.0 * cpu_writing / writing_s;
    double target_cpu = -1;
    for (const Target &t : targets)
        if (t.entries == entries && t.rate == rate)
            target_cpu = t.cpu_percent;
    printf("while written: the view caught up %d times, fewest rows shown %d (of %d before), "
           "browser CPU %.1f%% of one core",
           catch_ups, fewest, entries, cpu_percent);
    if (target_cpu >= 0)
        printf(" (target <= %.0f%%)%s", target_cpu, over(cpu_percent <= target_cpu));
    printf("\n");
    double slowest_s = static_cast<double>(slowest_show_us) / 1e6;
    printf("each new file shown after %.2f s on average, %.2f s at the slowest (target <= %.1f s)%s\n",
           shown_count > 0 ? shown_total_s / shown_count : 0.0, slowest_s, target_show_s,
           over(slowest_s <= target_show_s));
    double longest_ms = static_cast<double>(longest_iteration_us) / 1000.0;
    printf("longest main-loop iteration while written: %.1f ms (target <= %.0f ms)%s\n", longest_ms,
           target_iteration_ms, over(longest_ms <= target_iteration_ms));
    if (converged)
        printf("after the writing: all %d rows shown %.2f s later\n", expected, converge_s);
    else
        printf("after the writing: %d of %d rows after 60 s\n", rows(), expected);

    gtk_widget_destroy(GTK_WIDGET(b.window));
    g_autofree char *command = g_strdup_printf("rm -rf '%s'", root);
    g_spawn_command_line_sync(command, nullptr, nullptr, nullptr, nullptr);
    return converged && fewest >= entries ? 0 : 1;
}
