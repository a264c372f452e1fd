// Shared helpers of the test programs: the application and window, pumping
// the main loop with a deadline, temporary folder trees, dialog lookups and
// screenshots. Views, menus and real input have fixture files of their own.
#pragma once

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/browser_state.h"

// The one registered application of this test process.
GtkApplication *test_application();

// Builds the main window on `first` (the home folder when null) unless it exists.
void ensure_window(const char *first = nullptr);

// Runs this program again with only the current test, in a process of its own
// whose environment adds `env_vars`, and expects it to pass there.
void run_current_test_alone(const std::vector<std::pair<std::string, std::string>> &env_vars);

// Iterates the main loop until `done` holds or `timeout_ms` passes; returns `done()`.
bool pump_until(const std::function<bool()> &done, int timeout_ms = 10000);

// Iterates the main loop while anything is ready to run now, up to `timeout_ms`;
// false when something still was. Sources that fall due later do not run.
bool pump_pending(int timeout_ms = 10000);

// Waits until the window of `widget` has laid out and painted what was queued
// before the call: one frame of its frame clock, asked for here.
bool wait_frame(GtkWidget *widget, int timeout_ms = 10000);

// Counts the listings that end (listen_for_listings) from its making to its end,
// and the rows the model held as each ended.
struct ListingWatch {
    std::vector<int> rows;

    ListingWatch();
    ~ListingWatch();
    ListingWatch(const ListingWatch &) = delete;
    ListingWatch &operator=(const ListingWatch &) = delete;

    int listed() const { return static_cast<int>(rows.size()); }
    // Waits until one listing more has ended than when the last wait returned.
    bool wait(int timeout_ms = 10000);

private:
    guint id;
    int waited = 0;
};

// Holds the clock of the type-ahead pause and the refresh delay still for its
// scope; holds nest.
struct HeldClock {
    HeldClock();
    ~HeldClock();
    HeldClock(const HeldClock &) = delete;
    HeldClock &operator=(const HeldClock &) = delete;

    // Moves the clock on and runs what falls due (pump_pending).
    void advance(guint ms);
};

// Tells when `object` is finalized: for the cancellable of a cancelled
// listing, that the last callback holding it has run.
struct Finalized {
    bool done = false;

    explicit Finalized(gpointer object);
    ~Finalized();
    Finalized(const Finalized &) = delete;
    Finalized &operator=(const Finalized &) = delete;

    bool wait(int timeout_ms = 10000);

private:
    GObject *object;
};

// The changes that the monitor of the folder shown reported from its making
// on, as (event, file name) pairs; it listens to that monitor only.
struct MonitorEvents {
    std::vector<std::pair<GFileMonitorEvent, std::string>> seen;

    MonitorEvents();
    ~MonitorEvents();
    MonitorEvents(const MonitorEvents &) = delete;
    MonitorEvents &operator=(const MonitorEvents &) = delete;

    // Waits until the monitor has reported `event` for `name`; by then the
    // listing has had the event too.
    bool wait(GFileMonitorEvent event, const std::string &name, int timeout_ms = 10000);

private:
    GFileMonitor *monitor;
    gulong handler;
};

// Loads `path` and waits until that listing has ended (ListingWatch); true when
// the model held `rows` rows as it ended.
bool load_and_wait(const std::string &path, int rows, gboolean history_push = TRUE);

// Loads `path` (history push TRUE) and waits until its listing has ended and
// settled with `name` listed, for folders whose other entries are not ours to know.
bool load_until_listed(const std::string &path, const std::string &name);

// Waits until the store holds `rows` rows and the listing has settled: none
// running, no refresh pending, the store done emptying.
bool wait_rows(int rows);

int row_count();
std::vector<std::string> listed_names();

// A temporary folder removed with everything in it at the end of its scope.
struct TempDir {
    std::string path;
    explicit TempDir(const char *name = "tree");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string operator/(const std::string &relative) const { return path + "/" + relative; }
    void file(const std::string &relative, const std::string &content = "") const;
    void folder(const std::string &relative) const;
    void link(const std::string &relative, const std::string &target) const;
};

void remove_tree(const std::string &path);

// The bytes of the file at `path`, or "<missing>" when it cannot be read.
std::string file_content(const std::string &path);

// Calls `visit` for each entry of the tree at `root`, a folder before what it
// holds, with its path relative to `root` ("" for the root itself), its full
// path and what lstat tells; links are not followed, and a folder that cannot
// be opened is not entered.
using TreeVisit = std::function<void(const std::string &relative, const std::string &path,
                                     const struct stat &st)>;
void walk_tree(const std::string &root, const TreeVisit &visit);

// The leftover temporary files of transfers anywhere below `root`, by path
// relative to it, in sorted order.
std::vector<std::string> partials(const std::string &root);

// The error dialogs that are open now.
std::vector<GtkWidget *> error_dialogs();
// One line of a transfer's log: the item's name, isolated, and why it failed.
std::string log_line(const std::string &name, const std::string &reason);
// What an error dialog says under its title: the message, or a transfer's log.
std::string error_message(GtkWidget *dialog);
// The messages and the titles of the open error dialogs, sorted.
std::vector<std::string> error_texts();
std::vector<std::string> error_titles();
void close_error_dialogs();

// A string property of `object`, "" when unset; "text" is a message dialog's primary text.
std::string text_property(gpointer object, const char *name);

// The Properties dialogs that are open now.
std::vector<GtkWidget *> properties_dialogs();

// Runs the test programs' gtest main with GTK initialised.
int run_tests(int argc, char **argv);

std::string uri_of(const std::string &path);
std::string uri_of(GFile *file);

// Whether anything, even a dangling link, stands at `path`.
bool exists(const std::string &path);

// Whether the window shows the folder at `path`.
bool showing(const std::string &path);

// The history as URIs, oldest first.
std::vector<std::string> history_uris();

// The children of a container, in order.
std::vector<GtkWidget *> children(GtkWidget *container);

// The progress dialog of the transfer running now, if any.
GtkWidget *transfer_dialog();

// The progress bar of a transfer's dialog, or null.
GtkProgressBar *progress_bar(GtkWidget *dialog);

// Calls `start`, waits up to `appear_ms` for a transfer's dialog and up to
// `end_ms` for it to close; returns its title, "" when none appeared.
std::string run_transfer(const std::function<void()> &start, int appear_ms = 5000,
                         int end_ms = 60000);

// Test applications that record each launch: the application's label, then its
// arguments, one per line, then "--".
struct RecorderApp {
    std::string id;         // the .desktop file name
    std::string label;      // first recorded argument, telling the applications apart
    std::string extra_keys; // more "Key=value\n" lines for the entry
};

// Installs the recorder and its applications for text/plain, `default_id` the
// default; returns the record file, or "" outside a throw-away test session.
std::string install_recorder(const std::vector<RecorderApp> &apps, const std::string &default_id);

// The launches recorded so far: each one's label, then its files as URIs (GIO
// hands a local file to a %U application as a path).
std::vector<std::vector<std::string>> read_launches(const std::string &record_file);

// Waits until every launch started so far has been recorded, and returns them
// all; the launches that did not come by then will not come.
std::vector<std::vector<std::string>> settled_launches(const std::string &record_file);

// Waits for one launch, then returns the settled launches.
std::vector<std::vector<std::string>> wait_launches(const std::string &record_file);

// How many processes hold `entry` among the NUL-separated entries of their
// /proc/PID/`file` ("cmdline" or "environ", which shows the environment they
// were started with).
int processes_with(const char *file, const std::string &entry);

// A fake terminal: the test program itself, linked under this name into a folder
// on PATH, records its working directory and its argument vector, byte for byte,
// into a file in the folder that `terminal_records_env` names, and exits.
inline constexpr const char *terminal_name = "x-terminal-emulator";
inline constexpr const char *terminal_records_env = "KORVANE_TEST_TERMINAL_RECORDS";

// Whether this process was started as the fake terminal; main() then returns
// record_terminal() instead of running the tests.
bool started_as_terminal(int argc, char **argv);
int record_terminal(int argc, char **argv);

struct TerminalRun {
    std::string cwd;
    std::vector<std::string> argv;
};

// The runs recorded in `dir` so far, one written only partly not yet among them.
std::vector<TerminalRun> terminal_runs(const std::string &dir);

// The whole screen as it is now.
GdkPixbuf *screenshot();

// Keeps `shot` as `name`.png for a look afterwards: in the session's own temporary
// folder, and in $KORVANE_SCREENSHOT_DIR too when set, which outlives the session.
void save_screenshot(GdkPixbuf *shot, const std::string &name);
