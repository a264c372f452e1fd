// What the real binary maps once its window shows: no GL stack, whatever it
// was started on, unless the user asked GDK for GL.
//
// Only the first GTK program on an X server probes GL: GDK keeps the visuals
// it chose in the root window's GDK_VISUALS property, and later programs read
// them from there. So each launch here starts with that property gone, as on a
// display where Korvane is the first GTK program.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace {

const char *binary()
{
    const char *path = g_getenv("KORVANE_BINARY");
    return path != nullptr ? path : "korvane";
}

// The GL libraries and drivers of a Mesa or vendor stack, by file name.
bool is_gl_library(const std::string &path)
{
    std::string name = path.substr(path.rfind('/') + 1);
    for (const char *prefix : {"libGL", "libEGL", "libglapi", "libLLVM", "libgallium", "libvulkan"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return path.find("/dri/") != std::string::npos || path.find("mesa") != std::string::npos;
}

struct Mapped {
    std::vector<std::string> gl;
    bool gtk = false; // proves the maps were read at all
};

Mapped mapped_libraries(GPid pid)
{
    Mapped found;
    g_autofree char *maps_path = g_strdup_printf("/proc/%d/maps", static_cast<int>(pid));
    g_autofree char *maps = nullptr;
    if (!g_file_get_contents(maps_path, &maps, nullptr, nullptr))
        return found;
    g_auto(GStrv) lines = g_strsplit(maps, "\n", -1);
    for (char **line = lines; *line != nullptr; line++) {
        const char *path = strchr(*line, '/');
        if (path == nullptr)
            continue;
        if (strstr(path, "libgtk-3") != nullptr)
            found.gtk = true;
        if (is_gl_library(path))
            found.gl.emplace_back(path);
    }
    return found;
}

bool window_viewable()
{
    g_autofree char *out = nullptr;
    g_autofree char *no_such_window = nullptr;
    if (!g_spawn_command_line_sync("xwininfo -name Korvane", &out, &no_such_window, nullptr,
                                   nullptr))
        return false;
    return out != nullptr && strstr(out, "IsViewable") != nullptr;
}

bool forget_cached_visuals()
{
    int status = 0;
    return g_spawn_command_line_sync("xprop -root -remove GDK_VISUALS", nullptr, nullptr, &status,
                                     nullptr) &&
           g_spawn_check_wait_status(status, nullptr);
}

void stop(GPid pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    if (!pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

TEST(MappedLibraries, NoGlStackOnAnyStartUnlessTheUserAsksForIt)
{
    TempDir dir("start");
    dir.file("notes.txt", "notes");
    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *user_gdk_gl; // null: unset
        bool gl_expected;
    } cases[] = {
        {"GL asked for by the user", {dir.path}, "legacy", true},
        {"no location (home)", {}, nullptr, false},
        {"a folder", {dir.path}, nullptr, false},
        {"a regular file", {dir / "notes.txt"}, nullptr, false},
        {"a missing path", {dir / "gone"}, nullptr, false},
        {"a URI", {"trash:///"}, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char *> argv{const_cast<char *>(binary())};
        std::vector<std::string> args = c.args;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        g_auto(GStrv) env = g_get_environ();
        env = c.user_gdk_gl != nullptr ? g_environ_setenv(env, "GDK_GL", c.user_gdk_gl, TRUE)
                                       : g_environ_unsetenv(env, "GDK_GL");
        ASSERT_TRUE(forget_cached_visuals());
        GPid pid = 0;
        g_autoptr(GError) error = nullptr;
        ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid, &error))
            << error->message;
        bool shown = pump_until(window_viewable, 30000);
        Mapped found = mapped_libraries(pid);
        stop(pid);
        ASSERT_TRUE(pump_until([] { return !window_viewable(); }, 20000));

        ASSERT_TRUE(shown) << "the window did not show";
        ASSERT_TRUE(found.gtk) << "the maps were not read";
        if (c.gl_expected)
            EXPECT_FALSE(found.gl.empty()) << "GDK did not probe GL although the user asked";
        else
            EXPECT_TRUE(found.gl.empty()) << "mapped: " << found.gl.front();
    }
}

} // namespace

// No GTK here: the test process is no GTK program on the display.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
