// A folder that another program writes to steadily: how often the view catches
// up, the fewest rows it shows meanwhile, how much CPU the browser spends, and
// how long it takes to show everything once the writing stops.
//
// Usage: bench_refresh [ENTRIES [FILES_PER_SECOND [SECONDS [grid|list]]]]
// (default: 5000 1000 5 grid)

#include "core/browser_state.h"
#include "app/main_window.h"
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

namespace {

int rows()
{
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(b.store), nullptr);
}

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

// Iterates the main loop until `done` holds or `cap_us` passes; returns whether it held.
template <typename Done> bool pump(gint64 cap_us, Done done)
{
    gint64 deadline = g_get_monotonic_time() + cap_us;
    while (!done()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(500);
    }
    return true;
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
    // As the program's main does: no GL stack (GDK_GL= measures with it).
    g_setenv("GDK_GL", "disable", FALSE);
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
    gint64 start = g_get_monotonic_time();
    pid_t writer = fork();
    if (writer == 0) {
        int written = 0;
        gint64 begin = g_get_monotonic_time();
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
    pump(gint64{duration + 30} * G_USEC_PER_SEC, [&] {
        fewest = std::min(fewest, rows());
        if (rows() > last)
            catch_ups++;
        last = rows();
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
    printf("while written: the view caught up %d times, fewest rows shown %d (of %d before), "
           "browser CPU %.0f%% of one core\n",
           catch_ups, fewest, entries, 100.0 * cpu_writing / writing_s);
    if (converged)
        printf("after the writing: all %d rows shown %.2f s later\n", expected, converge_s);
    else
        printf("after the writing: %d of %d rows after 60 s\n", rows(), expected);

    gtk_widget_destroy(GTK_WIDGET(b.window));
    g_autofree char *command = g_strdup_printf("rm -rf '%s'", root);
    g_spawn_command_line_sync(command, nullptr, nullptr, nullptr, nullptr);
    return converged && fewest >= entries ? 0 : 1;
}
