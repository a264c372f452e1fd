// How long start-up takes with many pins: reading the pins file, and building
// the window with its sidebar until the main loop is idle.
//
// Usage: bench_pins [PINS [URI_LENGTH]]   (default: 1,000, 20,000 and the most
// pins of 60 bytes that fit in the largest pins file read; each case runs in a
// process of its own, as the window is built once per process. The shortest
// URIs, "bench_pins 55772 0", fill the file with more pins still.)

#include "bench_common.h"
#include "core/browser_state.h"
#include "app/main_window.h"
#include "places/pins.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

constexpr gsize largest_file = 1024 * 1024;

// `count` distinct folder URIs of about `length` bytes each.
std::string pin_text(guint count, guint length)
{
    std::string text;
    for (guint i = 0; i < count; i++) {
        size_t start = text.size();
        text.append("file:///pins/");
        text.append(std::to_string(i));
        size_t size = text.size() - start;
        if (size + 1 < length) {
            text.push_back('/');
            text.append(length - size - 1, 'p');
        }
        text.push_back('\n');
    }
    return text;
}

// The most pins of that length that stay within the largest file read.
guint filling(guint length)
{
    std::string text = pin_text(static_cast<guint>(largest_file / 2), length);
    guint count = 0;
    for (size_t end = 0; (end = text.find('\n', end)) != std::string::npos && end < largest_file;
         end++)
        count++;
    return count;
}

int run_case(guint count, guint length)
{
    std::string text = pin_text(count, length);
    g_autofree char *path = pins_path();
    g_autofree char *dir = g_path_get_dirname(path);
    g_mkdir_with_parents(dir, 0700);
    if (!g_file_set_contents(path, text.data(), static_cast<gssize>(text.size()), nullptr)) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }

    g_autoptr(GPtrArray) alone = g_ptr_array_new_with_free_func(g_free);
    gint64 start = g_get_monotonic_time();
    read_pin_text(alone, text.c_str());
    gint64 parsed = g_get_monotonic_time();

    g_autoptr(GtkApplication) application =
        gtk_application_new("org.korvane.BenchPins", G_APPLICATION_NON_UNIQUE);
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        fprintf(stderr, "cannot register the application: %s\n", error->message);
        return 1;
    }
    g_autoptr(GFile) root = g_file_new_for_path("/");
    gint64 begun = g_get_monotonic_time();
    create_window(application, root);
    gtk_window_present(GTK_WINDOW(b.window));
    while (!gtk_widget_get_mapped(GTK_WIDGET(b.window)) || g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
    gint64 idle = g_get_monotonic_time();

    printf("%7u pins of %4u bytes (%8zu bytes): parse %8.4f s, start-up %8.3f s, "
           "%u pins held, peak RSS %ld MB\n",
           count, length, text.size(), seconds(parsed - start), seconds(idle - begun),
           b.pins->len, peak_rss_kb() / 1024);
    fflush(stdout);
    gtk_widget_destroy(GTK_WIDGET(b.window));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        // As the program's main does: no GL stack (GDK_GL= measures with it).
        g_setenv("GDK_GL", "disable", FALSE);
        gtk_init(&argc, &argv);
        guint count = static_cast<guint>(strtoul(argv[1], nullptr, 10));
        guint length = argc > 2 ? static_cast<guint>(strtoul(argv[2], nullptr, 10)) : 60;
        return run_case(count, length);
    }
    struct {
        guint count, length;
    } cases[] = {{0, 60}, {1000, 60}, {20000, 60}, {filling(60), 60}};
    for (const auto &c : cases) {
        g_autofree char *count = g_strdup_printf("%u", c.count);
        g_autofree char *length = g_strdup_printf("%u", c.length);
        const char *child[] = {"/proc/self/exe", count, length, nullptr};
        int status = 0;
        g_autoptr(GError) error = nullptr;
        if (!g_spawn_sync(nullptr, const_cast<char **>(child), nullptr, G_SPAWN_CHILD_INHERITS_STDIN,
                          nullptr, nullptr, nullptr, nullptr, &status, &error))
            fprintf(stderr, "%s\n", error->message);
    }
    return 0;
}
