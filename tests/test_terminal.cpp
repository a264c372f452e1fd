// Open in Terminal and the search path: the program is found before the child
// enters the folder, so a program of that name inside the folder never runs,
// whatever empty or relative entries PATH holds.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "fixture_views.h"
#include "ops/commands.h"

namespace {

using Strings = std::vector<std::string>;

Strings names_in(const std::string &dir)
{
    Strings names;
    g_autoptr(GDir) listing = g_dir_open(dir.c_str(), 0, nullptr);
    if (listing == nullptr)
        return names;
    // The name belongs to GLib and may change with the next read, so it is copied. "." and ".."
    // are not reported, so an empty folder gives an empty list, as does one that cannot be opened.
    while (const char *entry = g_dir_read_name(listing))
        names.emplace_back(entry);
    return names;
}

// What GLib itself reports when a program is nowhere on the search path.
std::string missing_program_message(const std::string &folder)
{
    TempDir empty("empty-bin");
    // Copied before PATH is changed, since g_setenv may invalidate the string that g_getenv
    // returned.
    std::string path = g_getenv("PATH");
    g_setenv("PATH", empty.path.c_str(), TRUE);
    char *argv[] = {const_cast<char *>(terminal_name), nullptr};
    g_autoptr(GError) error = nullptr;
    gboolean spawned = g_spawn_async(folder.c_str(), argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                     nullptr, nullptr, &error);
    g_setenv("PATH", path.c_str(), TRUE);
    EXPECT_FALSE(spawned);
    return error != nullptr ? error->message : "";
}

// The browser spawns the terminal so that it is nobody's child; this process,
// a subreaper, gets it back. Reaps what has ended and tells whether all that the
// browser started has; no child watch of GLib's runs here to lose a status.
bool all_children_ended()
{
    for (;;) {
        pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid > 0)
            continue;
        return pid < 0 && errno == ECHILD;
    }
}

// This test binary plays the terminal itself. SetUp links it into `bin` under the terminal's name;
// started through that link, main records the run in `records` instead of running tests. Planted
// programs leave a file in `marks`, so the folder that fills tells which program ran.
class Terminal : public testing::Test {
protected:
    TempDir bin{"bin"}, records{"records"}, marks{"marks"}, own{"own-cwd"}, tree{"tree"};
    std::string old_path, old_cwd;

    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
        old_path = g_getenv("PATH") != nullptr ? g_getenv("PATH") : "";
        g_autofree char *cwd = g_get_current_dir();
        old_cwd = cwd;
        g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
        ASSERT_NE(self, nullptr);
        bin.link(terminal_name, self);
        g_setenv(terminal_records_env, records.path.c_str(), TRUE);
    }

    void TearDown() override
    {
        // Working folder and PATH belong to the whole process; a test that stops early, or leaves
        // PATH changed, is undone here.
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        g_setenv("PATH", old_path.c_str(), TRUE);
        g_unsetenv(terminal_records_env);
        close_error_dialogs();
    }

    // A program of the terminal's name that only leaves the mark `label`.
    void plant(const std::string &dir, const std::string &label)
    {
        g_mkdir_with_parents(dir.c_str(), 0755);
        // Absolute: the search path under test may lack /usr/bin.
        std::string script = "#!/bin/sh\nexec /usr/bin/touch '" + marks / label + "'\n";
        std::string path = dir + "/" + terminal_name;
        ASSERT_TRUE(g_file_set_contents(path.c_str(), script.data(),
                                        static_cast<gssize>(script.size()), nullptr));
        // Without execute permission the search would pass over the script, and its absence from
        // `marks` would prove nothing.
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
};

TEST_F(Terminal, RunsTheProgramFromAnAbsoluteEntryOfThePathNeverOneInAFolder)
{
    TempDir empty("empty"), odd("odd");
    tree.folder("shown");
    plant(tree / "shown", "in the folder");
    plant(tree / "shown/sub", "in a relative entry");
    plant(own.path, "in the browser's own folder");
    // Found by name but not runnable: the search goes on past them.
    odd.file(terminal_name, "not executable");
    tree.folder("odd-dir");
    tree.folder(std::string("odd-dir/") + terminal_name);

    struct {
        const char *name;
        std::string path;
        bool found; // else GLib's message for a missing program
    } cases[] = {
        {"empty entry first", ":" + bin.path, true},
        {"empty entry at the end, before nothing else", ":" + empty.path + ":", false},
        {"dot first", ".:" + bin.path, true},
        {"relative entry first", "sub:" + bin.path, true},
        {"only an empty entry", ":", false},
        {"only relative entries", ".:sub:./sub", false},
        {"empty and absolute entries without it first", empty.path + "::" + bin.path, true},
        {"a file that cannot run and a folder of that name first",
         odd.path + ":" + tree / "odd-dir" + ":" + bin.path, true},
    };
    g_autoptr(GFile) shown = g_file_new_for_path((tree / "shown").c_str());
    std::string missing = missing_program_message(tree / "shown");
    ASSERT_FALSE(missing.empty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load_and_wait(tree / "shown", 2));
        for (const auto &dir : {records.path, marks.path}) {
            remove_tree(dir);
            g_mkdir_with_parents(dir.c_str(), 0700);
        }
        ASSERT_EQ(chdir(own.path.c_str()), 0);
        g_setenv("PATH", c.path.c_str(), TRUE);

        action(nullptr, GINT_TO_POINTER(ACTION_TERMINAL));
        // Whichever program runs has left its mark once it has ended.
        EXPECT_TRUE(pump_until(all_children_ended));

        g_setenv("PATH", old_path.c_str(), TRUE);
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        EXPECT_EQ(names_in(marks.path), Strings{}) << "a planted program ran";
        auto seen = terminal_runs(records.path);
        if (c.found) {
            EXPECT_EQ(seen.size(), 1u);
            for (const auto &run : seen) {
                EXPECT_EQ(run.cwd, tree / "shown");
                EXPECT_EQ(run.argv, Strings{terminal_name});
            }
            EXPECT_EQ(error_texts(), Strings{});
        } else {
            EXPECT_EQ(seen.size(), 0u);
            EXPECT_EQ(error_texts(), Strings{missing});
        }
        close_error_dialogs();
        EXPECT_TRUE(g_file_equal(b.current, shown));
    }
}

// The terminal opens in a folder chosen in the view, found the same way.
TEST_F(Terminal, SelectedFolderWithItsOwnProgramGetsThePathsTerminal)
{
    tree.folder("chosen");
    plant(tree / "chosen", "in the selected folder");
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    select_names({"chosen"});
    g_setenv("PATH", (":" + bin.path).c_str(), TRUE);

    action(nullptr, GINT_TO_POINTER(ACTION_TERMINAL));
    ASSERT_TRUE(pump_until(all_children_ended));

    EXPECT_EQ(names_in(marks.path), Strings{});
    auto seen = terminal_runs(records.path);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cwd, tree / "chosen");
    EXPECT_EQ(seen[0].argv, Strings{terminal_name});
}

} // namespace

int main(int argc, char **argv)
{
    if (started_as_terminal(argc, argv))
        return record_terminal(argc, argv);
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        g_error("cannot become a subreaper: %s", g_strerror(errno));
    return run_tests(argc, argv);
}
