// How long start-up takes with many pins: reading the pins file, and building
// the window with its sidebar until the main loop is idle.
//
// Usage: bench_pins [PINS [URI_LENGTH]]   (default: 1,000, 5,000 without and
// with an accessibility bus, 20,000 and the most pins of 60 bytes that fit in
// the largest pins file read; each case runs in a process of its own, as the
// window is built once per process. The shortest
// URIs, "bench_pins 55772 0", fill the file with more pins still.)

#include "bench_common.h"
#include "core/browser_state.h"
#include "app/main_window.h"
#include "app/process_setup.h"
#include "places/pins.h"

#include <signal.h>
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

// The accessibility bus inside the session bus, switched on, as a screen
// reader's session has it.
bool start_accessibility_bus(GPid *pid)
{
    const char *argv[] = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", nullptr};
    if (!g_spawn_async(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                       nullptr, pid, nullptr))
        return false;
    g_autoptr(GDBusConnection) session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (session == nullptr)
        return false;
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    for (;;) {
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
        if (reply != nullptr)
            break;
        if (g_get_monotonic_time() > deadline)
            return false;
        g_usleep(50000);
    }
    g_autoptr(GVariant) set = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    return set != nullptr;
}

// GTK carries its bridge to the accessibility bus and registers when it starts.
char **accessible_environment(char **env)
{
    for (const char *name : {"NO_AT_BRIDGE", "GTK_MODULES", "AT_SPI_BUS_ADDRESS"})
        env = g_environ_unsetenv(env, name);
    return env;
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
        // As the program's main does (GDK_GL= measures with a GL stack).
        set_up_process();
        gtk_init(&argc, &argv);
        guint count = static_cast<guint>(strtoul(argv[1], nullptr, 10));
        guint length = argc > 2 ? static_cast<guint>(strtoul(argv[2], nullptr, 10)) : 60;
        return run_case(count, length);
    }
    // Figures of the build before pinned rows were made as they scroll into
    // view, on the machine these benches were first run on.
    struct {
        guint count, length;
        bool accessible;
        const char *before;
    } cases[] = {
        {0, 60, false, "0.27 s"},          {1000, 60, false, "1.6 to 4.6 s"},
        {5000, 60, false, "7.2 to 9.6 s"}, {5000, 60, true, "13.4 s"},
        {20000, 60, false, nullptr},       {filling(60), 60, false, nullptr},
    };
    GPid bus = 0;
    for (const auto &c : cases) {
        g_auto(GStrv) env = g_get_environ();
        if (c.accessible) {
            if (bus == 0 && !start_accessibility_bus(&bus)) {
                printf("no accessibility bus (tools/setup.sh installs at-spi2-core)\n");
                continue;
            }
            env = accessible_environment(env);
        }
        if (c.accessible)
            printf("with an accessibility bus:\n");
        fflush(stdout);
        g_autofree char *count = g_strdup_printf("%u", c.count);
        g_autofree char *length = g_strdup_printf("%u", c.length);
        const char *child[] = {"/proc/self/exe", count, length, nullptr};
        int status = 0;
        g_autoptr(GError) error = nullptr;
        if (!g_spawn_sync(nullptr, const_cast<char **>(child), env, G_SPAWN_CHILD_INHERITS_STDIN,
                          nullptr, nullptr, nullptr, nullptr, &status, &error))
            fprintf(stderr, "%s\n", error->message);
        if (c.before != nullptr)
            printf("        start-up before: %s%s\n", c.before,
                   c.count == 5000 ? " (target: within 1 s)" : "");
        fflush(stdout);
    }
    if (bus != 0)
        kill(bus, SIGTERM);
    return 0;
}
