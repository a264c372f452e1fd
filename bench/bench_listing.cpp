// How long a large folder takes to show, against a bare GIO listing of it, how long the
// main loop stays blocked while it streams in and while the user works in it (keys, the
// wheel, switching views, select all, leaving), and how much memory it costs.
//
// Usage: bench_listing [ENTRIES [grid|list]]   (default: 100000 entries, both views)
// One view alone is for profiling it without waiting for the other. Each size runs in a
// process of its own, so that its peak memory is its own.

#include "bench_common.h"
#include "core/browser_state.h"
#include "app/main_window.h"
#include "app/process_setup.h"
#include "widgets/file_grid.h"
#include "browse/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <functional>
#include <string>
#include <vector>
#include <initializer_list>
#include <string_view>

using namespace std::literals;

namespace {

// The same request the listing makes, so the bare figure is a fair floor.
constexpr const char *attributes =
    "standard::name,standard::display-name,standard::type,standard::size,"
    "standard::is-hidden,standard::icon,time::modified";
// Entries asked for per asynchronous request: 100000 entries need at least 782 of them, plus a
// last one that comes back empty.
constexpr int batch_size = 128;
// Five minutes. It is compared between main-loop iterations, so a single blocking iteration can
// run past it.
constexpr gint64 phase_cap_us = 300 * G_USEC_PER_SEC;

constexpr double target_iteration_ms = 50.0;

double millis(gint64 us) { return static_cast<double>(us) / 1000.0; }

double cpu_of(const struct rusage &usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this process so far, all its threads.
double own_cpu()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return cpu_of(usage);
}

// `gio list` with the listing's attributes, its output thrown away: the CPU
// seconds and the seconds it took, or a negative time when it could not run.
std::pair<double, double> gio_list(const char *folder)
{
    struct rusage before {};
    getrusage(RUSAGE_CHILDREN, &before);
    gint64 start = g_get_monotonic_time();
    pid_t child = fork();
    if (child == 0) {
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDOUT_FILENO);
        execlp("gio", "gio", "list", "-a", attributes, folder, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {-1, -1};
    double wall = seconds(g_get_monotonic_time() - start);
    struct rusage after {};
    getrusage(RUSAGE_CHILDREN, &after);
    return {cpu_of(after) - cpu_of(before), wall};
}

// A field of /proc/self/status in kB; -1 when it cannot tell.
long status_kb(const char *field)
{
    g_autofree char *status = nullptr;
    if (!g_file_get_contents("/proc/self/status", &status, nullptr, nullptr))
        return -1;
    // The field must be passed with its colon, as the number is read straight after it; strtol
    // skips the padding and stops at the unit.
    const char *line = strstr(status, field);
    return line != nullptr ? strtol(line + strlen(field), nullptr, 10) : -1;
}

void print_rss(const char *after, long target_mb)
{
    // The peak is a high-water mark, so each figure includes the phases before it. Dividing by
    // 1024 drops the remainder: 103423 kB prints as 100 MB and still meets a target of 100.
    long kb = peak_rss_kb();
    // The anonymous part is what the program itself holds; the rest is mapped
    // files (libraries, fonts, icons).
    printf("peak RSS after %s: %ld MB (target <= %ld MB)%s; anonymous now %ld MB\n", after,
           kb / 1024, target_mb, kb / 1024 <= target_mb ? "" : "  OVER TARGET",
           status_kb("RssAnon:") / 1024);
    fflush(stdout);
}

// --- the folder ---------------------------------------------------------------------------

struct Kind {
    const char *extension; // "" for none
    // A string_view keeps the full length where the bytes include zeros: the .mp3 entry is 10
    // bytes long, but strlen would stop after 4.
    std::string_view content;
};

// Contents that match the extension's leading bytes, so sniffing sees what a real file gives.
constexpr Kind kinds[] = {
    {".txt", "plain notes\n"sv},
    {".png", "\x89PNG\r\n\x1a\n"sv},
    {".c", "int main(void) { return 0; }\n"sv},
    {".pdf", "%PDF-1.4\n"sv},
    {".mp3", "ID3\x03\x00\x00\x00\x00\x00\x00"sv},
    {"", "no extension, text inside\n"sv},
    {".jpg", "\xff\xd8\xff\xe0\x00\x10JFIF"sv},
    {".h", "#pragma once\n"sv},
    {".html", "<!DOCTYPE html><html></html>\n"sv},
    {".md", "# Title\n"sv},
    {".tar.gz", "\x1f\x8b\x08\x00"sv},
    {".zip", "PK\x03\x04"sv},
    {".odt", "PK\x03\x04"sv},
    {".svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"sv},
    {".py", "print('hi')\n"sv},
    {".sh", "#!/bin/sh\n"sv},
    {".json", "{}\n"sv},
    {".cpp", "int f();\n"sv},
    {".log", ""sv},
    {".mkv", "\x1a\x45\xdf\xa3"sv},
};

constexpr const char *stems[] = {"report", "Photo", "draft", "invoice", "track", "notes",
                                 "backup", "image",  "Data",  "module",  "übersicht", "résumé"};

// The three paths are allocated by make_folder and freed by main. After a failure some may still
// be null, while the folder at root may already exist.
struct Folder {
    char *root;      // owns everything below
    char *big;       // the folder under test
    char *empty;     // shown first, and between phases
    guint entries;   // all entries in big
    guint visible;   // those the listing shows (not hidden)
};

bool make_folder(Folder &f, guint entries)
{
    g_autoptr(GError) error = nullptr;
    f.root = g_dir_make_tmp("korvane-bench-XXXXXX", &error);
    if (f.root == nullptr) {
        fprintf(stderr, "cannot make a temporary folder: %s\n", error->message);
        return false;
    }
    f.big = g_build_filename(f.root, "big", nullptr);
    f.empty = g_build_filename(f.root, "empty", nullptr);
    if (mkdir(f.big, 0755) != 0 || mkdir(f.empty, 0755) != 0) {
        perror("mkdir");
        return false;
    }
    int dir_fd = open(f.big, O_RDONLY | O_DIRECTORY);
    if (dir_fd < 0) {
        perror("open");
        return false;
    }

    f.entries = entries;
    f.visible = 0;
    char name[128];
    for (guint i = 0; i < entries; i++) {
        // Scatter the indices so names do not arrive already in order.
        guint scrambled = (i * 2654435761u) % 1000003u;
        // One entry in 1000 is hidden and one in 20 is a folder. An index ending in 007 leaves 7
        // when divided by 20, so a hidden entry is never a folder. 100000 entries give 100 hidden,
        // 99900 visible and 5000 folders.
        bool hidden = i % 1000 == 7;
        bool folder = i % 20 == 0;
        const Kind &kind = kinds[i % G_N_ELEMENTS(kinds)];
        const char *stem = stems[(i / 3) % G_N_ELEMENTS(stems)];
        // Entry 1 gives 2654435761 % 1000003 = 427799, hence "report 0427799.png". For larger
        // indices the product wraps at 32 bits, which is well defined for unsigned values.
        snprintf(name, sizeof name, "%s%s %07u%s", hidden ? "." : "", stem, scrambled,
                 folder ? "" : kind.extension);
        // This count must match the rows the listing will show, since show_folder waits until the
        // model holds that many.
        if (!hidden)
            f.visible++;

        if (folder) {
            if (mkdirat(dir_fd, name, 0755) != 0) {
                perror("mkdirat");
                close(dir_fd);
                return false;
            }
            continue;
        }
        int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            perror("openat");
            close(dir_fd);
            return false;
        }
        // An empty content skips the write and leaves a zero-length file. A failed write is only
        // reported, as the entry exists and counts either way.
        auto length = static_cast<ssize_t>(kind.content.size());
        if (length > 0 && write(fd, kind.content.data(), kind.content.size()) != length)
            perror("write");
        close(fd);
    }
    close(dir_fd);
    return true;
}

// Unlinks what it can and recurses into what unlinkat refuses, so directories are found without a
// stat call. rmdir comes last because it needs an empty folder. Failures go unreported: what
// cannot be opened or removed stays.
void remove_tree(const char *path)
{
    DIR *dir = opendir(path);
    if (dir == nullptr)
        return;
    int fd = dirfd(dir);
    while (struct dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        if (unlinkat(fd, entry->d_name, 0) == 0)
            continue;
        g_autofree char *child = g_build_filename(path, entry->d_name, nullptr);
        remove_tree(child);
    }
    closedir(dir);
    rmdir(path);
}

// --- bare enumeration -----------------------------------------------------------------------

struct BareRun {
    GFileEnumerator *enumerator;
    guint seen;
    // Set at the end of the listing, on an error and on a failed open. After that no request holds
    // a pointer to the struct, so it may go out of scope.
    bool done;
    bool failed;
};

void bare_batch(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *run = static_cast<BareRun *>(data);
    g_autoptr(GError) error = nullptr;
    GList *batch = g_file_enumerator_next_files_finish(G_FILE_ENUMERATOR(source), result, &error);
    // A null list means either the end or an error; only the error pointer tells them apart.
    if (batch == nullptr) {
        run->failed = error != nullptr;
        run->done = true;
        return;
    }
    run->seen += g_list_length(batch);
    g_list_free_full(batch, g_object_unref);
    // The next batch is requested only after this one is counted, as an enumerator allows one
    // outstanding operation at a time. The callback passes itself on until an empty batch arrives.
    g_file_enumerator_next_files_async(run->enumerator, batch_size, G_PRIORITY_DEFAULT, nullptr,
                                       bare_batch, run);
}

void bare_opened(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *run = static_cast<BareRun *>(data);
    run->enumerator = g_file_enumerate_children_finish(G_FILE(source), result, nullptr);
    if (run->enumerator == nullptr) {
        run->failed = true;
        run->done = true;
        return;
    }
    g_file_enumerator_next_files_async(run->enumerator, batch_size, G_PRIORITY_DEFAULT, nullptr,
                                       bare_batch, run);
}

// Lists the big folder with nothing but GIO and returns the time in microseconds, or -1 past the
// cap. Hidden entries are included, so the count is checked against entries, not visible.
gint64 bare_enumeration(const Folder &f)
{
    g_autoptr(GFile) folder = g_file_new_for_path(f.big);
    BareRun run{};
    gint64 start = g_get_monotonic_time();
    gint64 deadline = start + phase_cap_us;
    g_file_enumerate_children_async(folder, attributes, G_FILE_QUERY_INFO_NONE,
                                    G_PRIORITY_DEFAULT, nullptr, bare_opened, &run);
    while (!run.done && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    gint64 elapsed = g_get_monotonic_time() - start;

    if (!run.done) {
        // The callback still holds &run: let it drain before run goes out of scope.
        printf("bare enumeration: did not finish within %.0f s\n", seconds(phase_cap_us));
        while (!run.done)
            g_main_context_iteration(nullptr, TRUE);
        elapsed = -1;
    } else if (run.failed || run.seen != f.entries) {
        printf("bare enumeration: saw %u of %u entries%s\n", run.seen, f.entries,
               run.failed ? " (error)" : "");
    }
    g_clear_object(&run.enumerator);
    return elapsed;
}

// --- views -----------------------------------------------------------------------------------

gboolean wake(gpointer) { return G_SOURCE_CONTINUE; }

bool grid_shown()
{
    return g_strcmp0(gtk_stack_get_visible_child_name(b.view_stack), "grid") == 0;
}

GtkWidget *shown_view()
{
    return grid_shown() ? GTK_WIDGET(b.grid_view) : GTK_WIDGET(b.list_view);
}

bool laid_out()
{
    GtkTreePath *first = nullptr;
    GtkTreePath *last = nullptr;
    bool shown =
        file_grid_get_visible_range(grid_shown() ? b.grid_view : b.list_view, &first, &last);
    gtk_tree_path_free(first);
    gtk_tree_path_free(last);
    return shown;
}

// Iterates until nothing is pending; false when the cap ran out first.
bool settle(gint64 cap_us)
{
    gint64 deadline = g_get_monotonic_time() + cap_us;
    // Sources that are not due yet do not count as pending, so a timer set for later does not hold
    // this up.
    while (g_main_context_pending(nullptr)) {
        if (g_get_monotonic_time() >= deadline)
            return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

struct ViewRun {
    double cpu_s;        // CPU of the whole process on the way
    gint64 call_us;      // load() itself, before it returns to the loop
    gint64 total_us;     // load() until listed, idle and laid out; -1 when capped
    gint64 longest_us;   // longest single main-loop iteration on the way, the call included
    guint iterations;
    gint rows;
};

ViewRun show_folder(const char *path, bool wait_layout)
{
    g_autoptr(GFile) folder = g_file_new_for_path(path);
    ViewRun run{};
    auto *model = GTK_TREE_MODEL(b.store);

    // Without it a stalled listing would leave the loop blocked past the cap.
    guint waker = g_timeout_add(100, wake, nullptr);
    bool listed = false;
    guint listener = listen_for_listings([](gpointer data) { *static_cast<bool *>(data) = true; },
                                         &listed);

    double cpu_before = own_cpu();
    gint64 start = g_get_monotonic_time();
    gint64 deadline = start + phase_cap_us;
    load(folder, TRUE);
    run.call_us = g_get_monotonic_time() - start;
    run.longest_us = run.call_us;

    for (;;) {
        gint64 now = g_get_monotonic_time();
        if (now >= deadline) {
            run.total_us = -1;
            break;
        }
        if (listed && !g_main_context_pending(nullptr) && (!wait_layout || laid_out())) {
            run.total_us = now - start;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
        gint64 spent = g_get_monotonic_time() - now;
        run.longest_us = std::max(run.longest_us, spent);
        run.iterations++;
    }
    run.cpu_s = own_cpu() - cpu_before;
    g_source_remove(waker);
    stop_listening(listener);
    run.rows = gtk_tree_model_iter_n_children(model, nullptr);
    return run;
}

// --- steps after the folder is shown ---------------------------------------------------------

// One user action: how long its own handling took, until the window had painted
// the outcome, and the longest main-loop iteration in the quarter second after it.
struct Step {
    gint64 call_us;
    gint64 painted_us; // -1: nothing was painted
    gint64 longest_us;
};

// Time of the first paint since measure last reset it; 0 means none yet. after_paint writes it and
// measure reads it, both on the thread that runs the main loop.
gint64 painted_at;

void after_paint(GdkFrameClock *, gpointer)
{
    // Later frames must not overwrite the first, or an animation would stretch the figure.
    if (painted_at == 0)
        painted_at = g_get_monotonic_time();
}

// Runs one action and keeps the loop going for at least 250 ms, longer while work is pending. If
// the call returns after 5 ms, the first frame is done at 18 ms and a later iteration takes 30 ms,
// the result is call 5, painted 18, longest 30.
Step measure(const std::function<void()> &act)
{
    // Work left over from an earlier step would otherwise be charged to this one.
    settle(phase_cap_us);
    Step step{};
    // Wakes a blocking iteration every 2 ms or so; otherwise an idle wait could last up to the
    // quarter second and count as a long iteration.
    guint waker = g_timeout_add(2, wake, nullptr);
    // Has to follow settle, whose iterations may paint, and precede the action.
    painted_at = 0;
    gint64 start = g_get_monotonic_time();
    act();
    step.call_us = g_get_monotonic_time() - start;
    step.longest_us = step.call_us;
    gint64 until = start + 250 * 1000;
    while (g_get_monotonic_time() < until || g_main_context_pending(nullptr)) {
        gint64 before = g_get_monotonic_time();
        if (before - start > phase_cap_us)
            break;
        g_main_context_iteration(nullptr, TRUE);
        step.longest_us = std::max(step.longest_us, g_get_monotonic_time() - before);
    }
    g_source_remove(waker);
    step.painted_us = painted_at != 0 ? painted_at - start : -1;
    return step;
}

GdkDevice *device(bool keyboard)
{
    GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
    return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

// A key press and release as the display server delivers them to the window.
void press_key(guint keyval, GdkModifierType state)
{
    g_autofree GdkKeymapKey *keys = nullptr;
    gint n_keys = 0;
    // Looks up a physical key that produces keyval; the first match is used. Without a match the
    // hardware code and group stay zero, and keyval alone identifies the key.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                      keyval, &keys, &n_keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent *event = gdk_event_new(type);
        // The event takes over this reference and gdk_event_free drops it; without the extra one
        // the window would lose a reference with each event.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(b.window))));
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        if (n_keys > 0) {
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
            event->key.group = static_cast<guint8>(keys[0].group);
        }
        gdk_event_set_device(event, device(true));
        // Dispatches at once instead of queueing, so the handlers' time falls into call_us when
        // measure runs this.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// One step of the mouse wheel over the middle of the shown view.
void wheel_down()
{
    GtkWidget *view = shown_view();
    GdkWindow *window = gtk_widget_get_window(view);
    GdkEvent *event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(window));
    event->scroll.time = GDK_CURRENT_TIME;
    event->scroll.direction = GDK_SCROLL_DOWN;
    event->scroll.x = gdk_window_get_width(window) / 2.0;
    event->scroll.y = gdk_window_get_height(window) / 2.0;
    gdk_event_set_device(event, device(false));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// Switching the way the user does: through the window menu's radio items.
void choose_view(const char *mode)
{
    GtkWidget *header = gtk_widget_get_parent(GTK_WIDGET(b.back_button));
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(header));
    // The labels must match those in the window's menu: if no radio item has this text, nothing is
    // switched and no message appears.
    const char *label = strcmp(mode, "grid") == 0 ? "Grid View" : "List View";
    for (GList *l = children; l != nullptr; l = l->next) {
        if (!GTK_IS_MENU_BUTTON(l->data))
            continue;
        GtkWidget *menu = GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(l->data)));
        g_autoptr(GList) items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList *i = items; i != nullptr; i = i->next)
            if (GTK_IS_RADIO_MENU_ITEM(i->data) &&
                g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)), label) == 0)
                gtk_menu_item_activate(GTK_MENU_ITEM(i->data));
    }
}

struct Targets {
    double ratio;
    long rss_mb;
    double cpu_ratio;  // against gio list; 0 for none
    double time_ratio; // against gio list; 0 for none
};

// gio list's CPU and time on the folder.
double gio_cpu_s = -1, gio_wall_s = -1;

// A bare time of -1 or 0 gives 0.0 instead of a negative ratio or a division by zero, so 0.00x in
// the output means there was no usable bare figure.
double ratio_of(gint64 us, gint64 bare_us)
{
    return bare_us > 0 ? static_cast<double>(us) / static_cast<double>(bare_us) : 0.0;
}

const char *over(bool met)
{
    return met ? "" : "  OVER TARGET";
}

void report_step(const char *view, const char *what, const Step &s)
{
    // If nothing was painted, painted_us is -1 and the call alone counts. The line is marked when
    // either figure exceeds 50 ms: a step handled in 38 ms with one iteration of 61 ms is over
    // target.
    gint64 handled = std::max(s.call_us, s.painted_us);
    printf("%s: %-28s handled %6.1f ms (call %.1f ms, painted after %.1f ms), longest iteration "
           "%5.1f ms%s\n",
           view, what, millis(handled), millis(s.call_us), millis(s.painted_us), millis(s.longest_us),
           over(handled <= target_iteration_ms * 1000 && s.longest_us <= target_iteration_ms * 1000));
    fflush(stdout);
}

// What main prints again at the end. show_us stays -1 if the folder was not shown in time, and
// main then ignores the figures after it.
struct Summary {
    const char *view;
    gint64 show_us;
    gint64 show_longest_us;
    gint64 worst_step_us;
    gint64 worst_iteration_us;
    std::string worst_step;
};

// Shows the big folder in `view` and takes it through the steps a user would.
Summary run_view(const char *view, const Folder &f, gint64 bare_us, const Targets &targets,
                 double *cpu_s)
{
    Summary sum{view, -1, 0, 0, 0, {}};
    auto note = [&](const char *what, const Step &s) {
        report_step(view, what, s);
        gint64 handled = std::max(s.call_us, s.painted_us);
        if (handled > sum.worst_step_us) {
            sum.worst_step_us = handled;
            sum.worst_step = what;
        }
        sum.worst_iteration_us = std::max(sum.worst_iteration_us, s.longest_us);
    };

    ViewRun run = show_folder(f.big, true);
    if (run.total_us < 0 || run.rows != static_cast<gint>(f.visible)) {
        printf("%s: show the folder: did not finish whole within %.0f s (%d of %u rows), longest "
               "iteration %.0f ms\n",
               view, seconds(phase_cap_us), run.rows, f.visible, millis(run.longest_us));
        fflush(stdout);
        return sum;
    }
    sum.show_us = run.total_us;
    sum.show_longest_us = run.longest_us;
    double ratio = ratio_of(run.total_us, bare_us);
    printf("%s: show the folder            %.3f s (%.2fx bare, target <= %.1fx)%s, longest "
           "iteration %.0f ms%s; load() itself %.1f ms, %u iterations\n",
           view, seconds(run.total_us), ratio, targets.ratio, over(ratio <= targets.ratio),
           millis(run.longest_us), over(run.longest_us <= target_iteration_ms * 1000),
           millis(run.call_us), run.iterations);
    *cpu_s = run.cpu_s;
    if (gio_cpu_s > 0) {
        double cpu_ratio = run.cpu_s / gio_cpu_s;
        double time_ratio = seconds(run.total_us) / gio_wall_s;
        printf("%s: against gio list          CPU %.1f s (%.2fx gio list's %.1f s", view, run.cpu_s,
               cpu_ratio, gio_cpu_s);
        if (targets.cpu_ratio > 0)
            printf(", target <= %.2fx)%s", targets.cpu_ratio, over(cpu_ratio <= targets.cpu_ratio));
        else
            printf(")");
        printf(", complete view after %.2fx gio list's %.1f s", time_ratio, gio_wall_s);
        if (targets.time_ratio > 0)
            printf(" (target <= %.2fx)%s", targets.time_ratio, over(time_ratio <= targets.time_ratio));
        printf("\n");
    }
    fflush(stdout);

    gtk_widget_grab_focus(shown_view());
    auto none = static_cast<GdkModifierType>(0);
    note("End", measure([&] { press_key(GDK_KEY_End, none); }));
    note("Up", measure([&] { press_key(GDK_KEY_Up, none); }));
    note("Page Down", measure([&] { press_key(GDK_KEY_Page_Down, none); }));
    press_key(GDK_KEY_Home, none);
    Step wheel{};
    for (int i = 0; i < 10; i++) {
        Step s = measure(wheel_down);
        wheel.call_us = std::max(wheel.call_us, s.call_us);
        wheel.painted_us = std::max(wheel.painted_us, s.painted_us);
        wheel.longest_us = std::max(wheel.longest_us, s.longest_us);
    }
    note("wheel, worst of 10 steps", wheel);

    const char *other = strcmp(view, "grid") == 0 ? "list" : "grid";
    g_autofree char *there = g_strdup_printf("switch %s -> %s", view, other);
    g_autofree char *back = g_strdup_printf("switch %s -> %s", other, view);
    note(there, measure([&] { choose_view(other); }));
    note(back, measure([&] { choose_view(view); }));

    gtk_widget_grab_focus(shown_view());
    note("select all (Ctrl+A)", measure([&] { press_key(GDK_KEY_a, GDK_CONTROL_MASK); }));
    note("then End", measure([&] { press_key(GDK_KEY_End, none); }));
    // The selection travels with the switch, path by path from the list.
    press_key(GDK_KEY_a, GDK_CONTROL_MASK);
    g_autofree char *there_all = g_strdup_printf("all selected, %s -> %s", view, other);
    g_autofree char *back_all = g_strdup_printf("all selected, %s -> %s", other, view);
    note(there_all, measure([&] { choose_view(other); }));
    note(back_all, measure([&] { choose_view(view); }));

    g_autoptr(GFile) empty = g_file_new_for_path(f.empty);
    gint64 left_at = g_get_monotonic_time();
    gint64 emptied_us = -1;
    note("leave for a small folder", measure([&] { load(empty, TRUE); }));
    while (store_emptying() && g_get_monotonic_time() - left_at < phase_cap_us)
        g_main_context_iteration(nullptr, TRUE);
    if (!store_emptying())
        emptied_us = g_get_monotonic_time() - left_at;
    printf("%s: the small folder is in the view %.3f s after leaving (the big one emptied in "
           "slices meanwhile)\n",
           view, seconds(emptied_us));
    return sum;
}

} // namespace

int main(int argc, char **argv)
{
    guint64 n = argc > 1 ? g_ascii_strtoull(argv[1], nullptr, 10) : 100000;
    const char *only = argc > 2 ? argv[2] : nullptr;
    if (n == 0 || n > 10000000 || argc > 3 ||
        (only != nullptr && strcmp(only, "grid") != 0 && strcmp(only, "list") != 0)) {
        fprintf(stderr, "usage: %s [ENTRIES [grid|list]]\n", argv[0]);
        return 2;
    }
    auto entries = static_cast<guint>(n);
    bool run_grid = only == nullptr || strcmp(only, "grid") == 0;
    bool run_list = only == nullptr || strcmp(only, "list") == 0;
    // At a million entries: CPU and time against gio list, and memory.
    bool million = entries >= 1000000;
    Targets targets{1.5, entries <= 100000 ? 65L : 300L, million ? 1.25 : 0.0,
                    million ? 1.3 : 0.0};

    Folder f{};
    gint64 start = g_get_monotonic_time();
    if (!make_folder(f, entries)) {
        if (f.root != nullptr)
            remove_tree(f.root);
        return 0;
    }
    printf("folder: %u entries (%u shown, %u hidden) made in %.2f s\n", f.entries, f.visible,
           f.entries - f.visible, seconds(g_get_monotonic_time() - start));
    fflush(stdout);

    // A first pass warms the dentry and inode caches, so that every measured run starts alike.
    bare_enumeration(f);
    gint64 bare_us = bare_enumeration(f);
    if (bare_us > 0)
        printf("bare enumeration: %.3f s\n", seconds(bare_us));
    print_rss("bare enumeration", targets.rss_mb);
    gio_list(f.big);
    std::tie(gio_cpu_s, gio_wall_s) = gio_list(f.big);
    if (gio_wall_s > 0)
        printf("gio list -a <the listing's attributes>: %.1f s CPU in %.2f s\n", gio_cpu_s,
               gio_wall_s);

    // As the program's main does (GDK_GL= measures with a GL stack).
    set_up_process();
    gtk_init(&argc, &argv);
    g_autoptr(GtkApplication) application =
        gtk_application_new("org.korvane.Bench", G_APPLICATION_NON_UNIQUE);
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        fprintf(stderr, "cannot register the application: %s\n", error->message);
        remove_tree(f.root);
        return 0;
    }

    g_autoptr(GFile) empty = g_file_new_for_path(f.empty);
    create_window(application, empty);
    gtk_window_present(GTK_WINDOW(b.window));
    gint64 shown_by = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while ((!gtk_widget_get_mapped(GTK_WIDGET(b.window)) || g_main_context_pending(nullptr)) &&
           g_get_monotonic_time() < shown_by)
        g_main_context_iteration(nullptr, FALSE);
    g_signal_connect(gtk_widget_get_frame_clock(GTK_WIDGET(b.window)), "after-paint",
                     G_CALLBACK(after_paint), nullptr);
    print_rss("showing the window", targets.rss_mb);

    std::vector<Summary> summaries;
    std::vector<double> cpus;
    double cpu_s = 0;
    if (run_grid) {
        summaries.push_back(run_view("grid", f, bare_us, targets, &cpu_s));
        cpus.push_back(cpu_s);
        print_rss("the grid's steps", targets.rss_mb);
    }
    if (run_list) {
        // From an empty folder, so that the list shows the big one from the start.
        measure([&] { choose_view("list"); });
        summaries.push_back(run_view("list", f, bare_us, targets, &cpu_s));
        cpus.push_back(cpu_s);
        print_rss("the list's steps", targets.rss_mb);
    }

    long rss_mb = peak_rss_kb() / 1024;
    printf("\nsummary for %u entries (targets: show <= %.1fx bare, every step and iteration <= "
           "%.0f ms, peak RSS <= %ld MB)\n",
           entries, targets.ratio, target_iteration_ms, targets.rss_mb);
    printf("bare enumeration: %.3f s\n", seconds(bare_us));
    if (gio_wall_s > 0)
        printf("gio list: %.1f s CPU, %.2f s\n", gio_cpu_s, gio_wall_s);
    for (size_t i = 0; i < summaries.size(); i++) {
        const Summary &s = summaries[i];
        if (s.show_us >= 0 && gio_cpu_s > 0)
            printf("%s: CPU %.1f s (%.2fx gio list), complete view %.2fx gio list's time\n", s.view,
                   cpus[i], cpus[i] / gio_cpu_s, seconds(s.show_us) / gio_wall_s);
        if (s.show_us < 0) {
            printf("%s: did not finish within %.0f s\n", s.view, seconds(phase_cap_us));
            continue;
        }
        printf("%s: show %.3f s (%.2fx bare), longest iteration while showing %.0f ms; slowest "
               "step %s %.0f ms; longest iteration after %.0f ms\n",
               s.view, seconds(s.show_us), ratio_of(s.show_us, bare_us),
               millis(s.show_longest_us), s.worst_step.c_str(), millis(s.worst_step_us),
               millis(s.worst_iteration_us));
    }
    printf("peak RSS: %ld MB%s\n", rss_mb, over(rss_mb <= targets.rss_mb));
    fflush(stdout);

    remove_tree(f.root);
    g_free(f.root);
    g_free(f.big);
    g_free(f.empty);
    return 0;
}
