// One process, one window: later launches of the real binary are handed to the
// instance that runs already.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "app/main_window.h"
#include "fixture.h"

namespace {

const char *binary()
{
    const char *path = g_getenv("KORVANE_BINARY");
    return path != nullptr ? path : "korvane";
}

GPid launch(std::vector<std::string> args)
{
    std::vector<char *> argv{const_cast<char *>(binary())};
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    g_autoptr(GError) error = nullptr;
    EXPECT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                              nullptr, &pid, &error))
        << (error ? error->message : "");
    return pid;
}

// Waits for the process to end while the main loop keeps serving the bus; -1 when it does not.
int wait_exit(GPid pid, int timeout_ms = 20000)
{
    int status = 0;
    bool ended = pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns once the running instance has served everything sent to it before: a
// launch that ended has handed its request to the bus, and the instance answers
// calls in the order they come. The second call comes back only after the main
// loop that served the first has gone round once more and sent what it drew.
bool primary_served()
{
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return false;
    for (int round = 0; round < 2; round++) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            bus, "org.korvane.Browser", "/org/korvane/Browser", "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", "org.gtk.Application", "Busy"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (reply == nullptr) {
            ADD_FAILURE() << "the running instance does not answer: " << error->message;
            return false;
        }
    }
    return true;
}

int korvane_windows()
{
    g_autofree char *out = nullptr;
    if (!g_spawn_command_line_sync("xwininfo -root -tree", &out, nullptr, nullptr, nullptr))
        return -1;
    int count = 0;
    for (const char *p = out; (p = strstr(p, "\"Korvane\": (")) != nullptr; p++)
        count++;
    return count;
}

// The real binary as the first instance, and again as the second.
TEST(SingleInstance, SecondLaunchOfTheBinaryEndsAndOpensNoWindow)
{
    TempDir first, second;
    GPid primary = launch({first.path});
    ASSERT_TRUE(pump_until([] { return korvane_windows() == 1; }, 20000));

    GPid again = launch({second.path});
    EXPECT_EQ(wait_exit(again), 0);
    ASSERT_TRUE(primary_served());
    EXPECT_EQ(korvane_windows(), 1);
    GPid plain = launch({});
    EXPECT_EQ(wait_exit(plain), 0);
    ASSERT_TRUE(primary_served());
    EXPECT_EQ(korvane_windows(), 1);

    kill(primary, SIGTERM);
    wait_exit(primary);
    ASSERT_TRUE(pump_until([] { return korvane_windows() == 0; }));
}

// The running instance here answers with the browser's own handlers, so the
// test can look at what each forwarded launch did.
TEST(SingleInstance, RunningInstanceLoadsEachForwardedLocation)
{
    GtkApplication *application = gtk_application_new("org.korvane.Browser", G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(application, "open", G_CALLBACK(app_open), nullptr);
    g_signal_connect(application, "activate", G_CALLBACK(app_activate), nullptr);
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, &error));
    ASSERT_FALSE(g_application_get_is_remote(G_APPLICATION(application)));
    g_application_hold(G_APPLICATION(application));

    TempDir a, c, d;
    g_autoptr(GFile) fa = g_file_new_for_path(a.path.c_str());
    g_autoptr(GFile) fc = g_file_new_for_path(c.path.c_str());
    g_autoptr(GFile) fd = g_file_new_for_path(d.path.c_str());
    g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());

    // Started with two locations: only the first is shown.
    GFile *both[] = {fa, fc};
    g_application_open(G_APPLICATION(application), both, 2, "");
    ASSERT_NE(b.window, nullptr);
    EXPECT_TRUE(g_file_equal(b.current, fa));
    EXPECT_EQ(b.history->len, 1u);

    struct Step {
        std::vector<std::string> args;
        GFile *expected;
        guint history;
    } steps[] = {
        {{}, home, 2},                  // no location: the home folder
        {{c.path}, fc, 3},              // a location
        {{c.path}, fc, 3},              // the one shown: reloaded, not recorded
        {{d.path, a.path}, fd, 4},      // only the first of two
        {{}, home, 5},
    };
    for (const auto &step : steps) {
        GPid pid = launch(step.args);
        EXPECT_EQ(wait_exit(pid), 0);
        EXPECT_TRUE(pump_until([&] { return g_file_equal(b.current, step.expected); }));
        EXPECT_EQ(b.history->len, step.history);
        GList *windows = gtk_application_get_windows(application);
        EXPECT_EQ(g_list_length(windows), 1u);
    }
    EXPECT_EQ(korvane_windows(), 1);
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
