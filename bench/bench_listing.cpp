// How long a large folder takes to show, against a bare GIO listing of it, how long the
// main loop stays blocked while it streams in, and how much memory it costs.
//
// Usage: bench_listing [ENTRIES [grid|list]]   (default: 100000 entries, both views)
// One view alone is for profiling it without waiting for the other.

#include "bench_common.h"
#include "core/browser_state.h"
#include "app/main_window.h"
#include "browse/file_grid.h"
#include "browse/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <tuple>

using namespace std::literals;

namespace {

// The same request the listing makes, so the bare figure is a fair floor.
constexpr const char *attributes =
    "standard::name,standard::display-name,standard::type,standard::size,"
    "standard::is-hidden,standard::icon,time::modified";
constexpr int batch_size = 128;
constexpr gint64 phase_cap_us = 300 * G_USEC_PER_SEC;

constexpr double target_ratio = 2.0;
constexpr long target_rss_mb = 150;
constexpr double target_iteration_ms = 50.0;

double millis(gint64 us) { return static_cast<double>(us) / 1000.0; }

void print_rss(const char *after)
{
    long kb = peak_rss_kb();
    printf("peak RSS after %s: %ld MB (target < %ld MB)%s\n", after, kb / 1024, target_rss_mb,
           kb / 1024 < target_rss_mb ? "" : "  OVER TARGET");
    fflush(stdout);
}

// --- the folder ---------------------------------------------------------------------------

struct Kind {
    const char *extension; // "" for none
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
        bool hidden = i % 1000 == 7;
        bool folder = i % 20 == 0;
        const Kind &kind = kinds[i % G_N_ELEMENTS(kinds)];
        const char *stem = stems[(i / 3) % G_N_ELEMENTS(stems)];
        snprintf(name, sizeof name, "%s%s %07u%s", hidden ? "." : "", stem, scrambled,
                 folder ? "" : kind.extension);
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
        auto length = static_cast<ssize_t>(kind.content.size());
        if (length > 0 && write(fd, kind.content.data(), kind.content.size()) != length)
            perror("write");
        close(fd);
    }
    close(dir_fd);
    return true;
}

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
    bool done;
    bool failed;
};

void bare_batch(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *run = static_cast<BareRun *>(data);
    g_autoptr(GError) error = nullptr;
    GList *batch = g_file_enumerator_next_files_finish(G_FILE_ENUMERATOR(source), result, &error);
    if (batch == nullptr) {
        run->failed = error != nullptr;
        run->done = true;
        return;
    }
    run->seen += g_list_length(batch);
    g_list_free_full(batch, g_object_unref);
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

bool grid_laid_out()
{
    GtkTreePath *first = nullptr;
    GtkTreePath *last = nullptr;
    bool shown = file_grid_get_visible_range(b.grid_view, &first, &last);
    gtk_tree_path_free(first);
    gtk_tree_path_free(last);
    return shown;
}

bool list_laid_out()
{
    GtkTreePath *first = nullptr;
    GtkTreePath *last = nullptr;
    bool shown = gtk_tree_view_get_visible_range(b.list_view, &first, &last);
    gtk_tree_path_free(first);
    gtk_tree_path_free(last);
    return shown;
}

// Iterates until nothing is pending; false when the cap ran out first.
bool settle(gint64 cap_us)
{
    gint64 deadline = g_get_monotonic_time() + cap_us;
    while (g_main_context_pending(nullptr)) {
        if (g_get_monotonic_time() >= deadline)
            return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

struct ViewRun {
    gint64 call_us;      // load() itself, before it returns to the loop
    gint64 total_us;     // load() until listed, idle and laid out; -1 when capped
    gint64 longest_us;   // longest single main-loop iteration on the way
    guint iterations;
    gint rows;
};

ViewRun show_folder(const char *path, guint expected_rows, bool (*laid_out)())
{
    g_autoptr(GFile) folder = g_file_new_for_path(path);
    ViewRun run{};
    auto *model = GTK_TREE_MODEL(b.store);

    // Without it a stalled listing would leave the loop blocked past the cap.
    guint waker = g_timeout_add(100, wake, nullptr);

    gint64 start = g_get_monotonic_time();
    gint64 deadline = start + phase_cap_us;
    load(folder, TRUE);
    run.call_us = g_get_monotonic_time() - start;

    for (;;) {
        gint64 now = g_get_monotonic_time();
        if (now >= deadline) {
            run.total_us = -1;
            break;
        }
        if (static_cast<guint>(gtk_tree_model_iter_n_children(model, nullptr)) >= expected_rows &&
            !g_main_context_pending(nullptr) && laid_out()) {
            run.total_us = now - start;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
        gint64 spent = g_get_monotonic_time() - now;
        run.longest_us = std::max(run.longest_us, spent);
        run.iterations++;
    }
    g_source_remove(waker);
    run.rows = gtk_tree_model_iter_n_children(model, nullptr);
    return run;
}

void report_view(const char *name, const ViewRun &run, gint64 bare_us, const Folder &f)
{
    if (run.total_us < 0) {
        printf("%s: did not finish within %.0f s (%d of %u rows), longest iteration %.0f ms\n",
               name, seconds(phase_cap_us), run.rows, f.visible, millis(run.longest_us));
    } else {
        double ratio = bare_us > 0 ? static_cast<double>(run.total_us) / bare_us : 0.0;
        printf("%s: %.3f s (%.2fx bare, target <= %.1fx)%s, longest iteration %.0f ms (target "
               "<= %.0f ms)%s\n",
               name, seconds(run.total_us), ratio, target_ratio,
               ratio <= target_ratio ? "" : " OVER TARGET", millis(run.longest_us),
               target_iteration_ms,
               millis(run.longest_us) <= target_iteration_ms ? "" : " OVER TARGET");
    }
    printf("%s: load() call itself %.1f ms, %u main-loop iterations, %d rows shown of %u\n", name,
           millis(run.call_us), run.iterations, run.rows, f.visible);
    fflush(stdout);
}

// Leaving the big folder: the synchronous clear that load() does on the next folder.
void report_leaving(const char *name, const Folder &f)
{
    ViewRun run = show_folder(f.empty, 0, []() { return true; });
    printf("%s: leaving the folder (load() on an empty one) %.1f ms in the call, %.3f s until "
           "idle, longest iteration %.0f ms\n",
           name, millis(run.call_us), run.total_us < 0 ? -1.0 : seconds(run.total_us),
           millis(std::max(run.call_us, run.longest_us)));
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    guint entries = 100000;
    bool run_grid = true;
    bool run_list = true;
    guint64 n = argc > 1 ? g_ascii_strtoull(argv[1], nullptr, 10) : entries;
    const char *only = argc > 2 ? argv[2] : nullptr;
    if (n == 0 || n > 10000000 || argc > 3 ||
        (only != nullptr && strcmp(only, "grid") != 0 && strcmp(only, "list") != 0)) {
        fprintf(stderr, "usage: %s [ENTRIES [grid|list]]\n", argv[0]);
        return 2;
    }
    entries = static_cast<guint>(n);
    if (only != nullptr) {
        run_grid = strcmp(only, "grid") == 0;
        run_list = !run_grid;
    }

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
    print_rss("bare enumeration");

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
    print_rss("showing the window");

    ViewRun grid{};
    if (run_grid) {
        grid = show_folder(f.big, f.visible, grid_laid_out);
        report_view("grid", grid, bare_us, f);
        print_rss("grid");
        if (grid.total_us >= 0)
            report_leaving("grid", f);
        else
            printf("grid: leaving the folder not measured (grid did not finish)\n");
    }

    ViewRun list{};
    if (run_list) {
        // Switch the way the view menu will: the grid lets go of the model before the list
        // takes it.
        file_grid_set_model(b.grid_view, nullptr);
        gtk_tree_view_set_model(b.list_view, GTK_TREE_MODEL(b.store));
        gtk_stack_set_visible_child_name(b.view_stack, "list");
        // A grid that ran out of time may still be streaming: start from an empty store.
        if (grid.total_us < 0)
            show_folder(f.empty, 0, []() { return true; });
        settle(phase_cap_us);

        list = show_folder(f.big, f.visible, list_laid_out);
        report_view("list", list, bare_us, f);
        print_rss("list");
        if (list.total_us >= 0)
            report_leaving("list", f);
    }

    long rss_mb = peak_rss_kb() / 1024;
    printf("\nsummary (targets: show <= %.1fx bare, peak RSS < %ld MB, longest iteration <= %.0f "
           "ms)\n",
           target_ratio, target_rss_mb, target_iteration_ms);
    printf("bare enumeration: %.3f s\n", seconds(bare_us));
    for (auto [name, run, ran] :
         {std::tuple{"grid", grid, run_grid}, std::tuple{"list", list, run_list}}) {
        if (!ran)
            printf("%s: not run\n", name);
        else if (run.total_us < 0)
            printf("%s: did not finish within %.0f s\n", name, seconds(phase_cap_us));
        else
            printf("%s: %.3f s (%.2fx bare), longest iteration %.0f ms\n", name,
                   seconds(run.total_us),
                   bare_us > 0 ? static_cast<double>(run.total_us) / bare_us : 0.0,
                   millis(run.longest_us));
    }
    printf("peak RSS: %ld MB\n", rss_mb);
    fflush(stdout);

    remove_tree(f.root);
    g_free(f.root);
    g_free(f.big);
    g_free(f.empty);
    return 0;
}
