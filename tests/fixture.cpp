#include "fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>

#include "core/clock.h"
#include "app/main_window.h"
#include "browse/listing.h"
#include "ops/transfer_items.h"

GtkApplication *test_application()
{
    // Created on the first call and kept for the life of the process, so every later call gets the
    // same pointer, which callers must not unref.
    static GtkApplication *application = nullptr;
    if (application == nullptr) {
        // The process id keeps test programs that run side by side from sharing an id, and
        // NON_UNIQUE makes this process its own primary instance instead of handing over to
        // another.
        g_autofree char *id = g_strdup_printf("org.korvane.Test%d", static_cast<int>(getpid()));
        application = gtk_application_new(id, G_APPLICATION_NON_UNIQUE);
        g_autoptr(GError) error = nullptr;
        // Registration emits startup, which GTK needs before windows are added to the application.
        // g_error aborts, so a failure ends the whole test program.
        if (!g_application_register(G_APPLICATION(application), nullptr, &error))
            g_error("cannot register the test application: %s", error->message);
        // Keeps the application alive although no main loop of its own runs.
        g_application_hold(G_APPLICATION(application));
    }
    return application;
}

void ensure_window(const char *first)
{
    // An existing window stays as it is and `first` is then ignored: a test that needs a certain
    // folder has to load it.
    if (b.window != nullptr)
        return;
    g_autoptr(GFile) location = g_file_new_for_path(first != nullptr ? first : g_get_home_dir());
    create_window(test_application(), location);
}

bool pump_until(const std::function<bool()> &done, int timeout_ms)
{
    // Monotonic time is in microseconds, so 150 ms becomes 150000. Widening before the
    // multiplication keeps long timeouts from overflowing int.
    gint64 deadline = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0, and one met by the last iteration still counts. `done` runs after each
    // iteration and should be cheap.
    while (!done()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        // FALSE means the call does not block; it returns at once when nothing is ready. The sleep
        // of 1 ms then keeps the loop from taking a full processor, while pending events are
        // handled without a pause.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

int row_count()
{
    // A null parent counts the top level rows of the store.
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(b.store), nullptr);
}

bool pump_pending(int timeout_ms)
{
    gint64 deadline = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
    while (g_main_context_iteration(nullptr, FALSE)) {
        if (g_get_monotonic_time() > deadline)
            return false;
    }
    return true;
}

bool wait_frame(GtkWidget *widget, int timeout_ms)
{
    GdkFrameClock *clock = gtk_widget_get_frame_clock(widget);
    if (clock == nullptr)
        return false;
    // The counter moves as a frame begins, and a frame runs through its phases,
    // layout and paint, within one main-loop iteration.
    gint64 frame = gdk_frame_clock_get_frame_counter(clock);
    gtk_widget_queue_draw(widget);
    return pump_until([&] { return gdk_frame_clock_get_frame_counter(clock) > frame; },
                      timeout_ms);
}

ListingWatch::ListingWatch()
    : id(listen_for_listings(
          [](gpointer data) { static_cast<ListingWatch *>(data)->rows.push_back(row_count()); },
          this))
{
}

ListingWatch::~ListingWatch()
{
    stop_listening(id);
}

bool ListingWatch::wait(int timeout_ms)
{
    if (!pump_until([&] { return listed() > waited; }, timeout_ms))
        return false;
    waited = listed();
    return true;
}

namespace {

int clock_holds = 0;

} // namespace

HeldClock::HeldClock()
{
    if (clock_holds++ == 0)
        clock_hold();
}

HeldClock::~HeldClock()
{
    if (--clock_holds == 0)
        clock_release();
}

void HeldClock::advance(guint ms)
{
    clock_advance(ms);
    pump_pending();
}

Finalized::Finalized(gpointer instance) : object(G_OBJECT(instance))
{
    g_object_weak_ref(
        object, [](gpointer data, GObject *) { static_cast<Finalized *>(data)->done = true; },
        this);
}

Finalized::~Finalized()
{
    if (!done)
        g_object_weak_unref(
            object, [](gpointer data, GObject *) { static_cast<Finalized *>(data)->done = true; },
            this);
}

bool Finalized::wait(int timeout_ms)
{
    return pump_until([&] { return done; }, timeout_ms);
}

MonitorEvents::MonitorEvents()
    : monitor(b.monitor != nullptr ? G_FILE_MONITOR(g_object_ref(b.monitor)) : nullptr),
      handler(monitor == nullptr
                  ? 0
                  : g_signal_connect(monitor, "changed",
                                     G_CALLBACK(+[](GFileMonitor *, GFile *file, GFile *,
                                                   GFileMonitorEvent event, gpointer data) {
                                         g_autofree char *name = g_file_get_basename(file);
                                         static_cast<MonitorEvents *>(data)->seen.emplace_back(
                                             event, name != nullptr ? name : "");
                                     }),
                                     this))
{
}

MonitorEvents::~MonitorEvents()
{
    if (monitor != nullptr) {
        g_signal_handler_disconnect(monitor, handler);
        g_object_unref(monitor);
    }
}

bool MonitorEvents::wait(GFileMonitorEvent event, const std::string &name, int timeout_ms)
{
    std::pair<GFileMonitorEvent, std::string> wanted{event, name};
    return pump_until(
        [&] { return std::find(seen.begin(), seen.end(), wanted) != seen.end(); }, timeout_ms);
}

bool wait_rows(int rows)
{
    return pump_until([&] { return listing_settled() && row_count() == rows; });
}

bool load_and_wait(const std::string &path, int rows, gboolean history_push)
{
    g_autoptr(GFile) directory = g_file_new_for_path(path.c_str());
    ListingWatch watch;
    load(directory, history_push);
    return watch.wait() && watch.rows.front() == rows;
}

bool load_until_listed(const std::string &path, const std::string &name)
{
    g_autoptr(GFile) directory = g_file_new_for_path(path.c_str());
    ListingWatch watch;
    load(directory, TRUE);
    if (!watch.wait())
        return false;
    return pump_until([&] {
        auto names = listed_names();
        return listing_settled() && std::find(names.begin(), names.end(), name) != names.end();
    });
}

std::vector<std::string> listed_names()
{
    std::vector<std::string> names;
    GtkTreeIter iter;
    auto *model = GTK_TREE_MODEL(b.store);
    // Follows the order of the store's rows; callers that compare with a fixed list depend on that
    // order.
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        // The model hands out a copy of the string, which is freed at the end of each round after
        // the vector has made its own.
        g_autofree char *name = nullptr;
        gtk_tree_model_get(model, &iter, COL_NAME, &name, -1);
        names.emplace_back(name);
    }
    return names;
}

// Every check below does its work first: a g_assert around it would be
// compiled away, work and all, under G_DISABLE_ASSERT.
TempDir::TempDir(const char *name)
{
    g_autofree char *pattern = g_strdup_printf("korvane-%s-XXXXXX", name);
    g_autoptr(GError) error = nullptr;
    g_autofree char *dir = g_dir_make_tmp(pattern, &error);
    if (dir == nullptr)
        g_error("cannot make a temporary folder: %s", error->message);
    // Resolve symbolic links in TMPDIR so that paths compare as GIO reports them.
    g_autofree char *real = realpath(dir, nullptr);
    if (real == nullptr)
        g_error("cannot resolve %s: %s", dir, g_strerror(errno));
    path = real;
}

TempDir::~TempDir()
{
    remove_tree(path);
}

void TempDir::file(const std::string &relative, const std::string &content) const
{
    std::string full = *this / relative;
    g_autoptr(GError) error = nullptr;
    if (!g_file_set_contents(full.c_str(), content.data(), static_cast<gssize>(content.size()),
                             &error))
        ADD_FAILURE() << "cannot write " << full << ": " << error->message;
}

void TempDir::folder(const std::string &relative) const
{
    std::string full = *this / relative;
    if (g_mkdir_with_parents(full.c_str(), 0755) != 0)
        ADD_FAILURE() << "cannot make " << full << ": " << g_strerror(errno);
}

void TempDir::link(const std::string &relative, const std::string &target) const
{
    std::string full = *this / relative;
    if (symlink(target.c_str(), full.c_str()) != 0)
        ADD_FAILURE() << "cannot link " << full << " to " << target << ": " << g_strerror(errno);
}

void remove_tree(const std::string &path)
{
    // FTW_DEPTH reports a folder after its contents, since only an empty folder can be removed.
    // FTW_PHYS keeps the walk from following links, so a link is removed and what it points to
    // stays.
    nftw(
        path.c_str(),
        [](const char *entry, const struct stat *, int type, struct FTW *) {
            // A folder that is read-only or unreadable still holds its entries at this point, so
            // removing it fails now, but the new mode lets the second walk enter and empty it.
            // Only folders are changed, because chmod on a link would reach its target.
            if (type == FTW_DP || type == FTW_DNR)
                chmod(entry, 0700);
            // Zero in either case: any other value would stop nftw at the first entry that cannot
            // be removed.
            return remove(entry) == 0 ? 0 : 0;
        },
        64, FTW_DEPTH | FTW_PHYS);
    // A folder left unreadable cannot be walked: open it up and try again.
    if (access(path.c_str(), F_OK) == 0) {
        chmod(path.c_str(), 0700);
        nftw(
            path.c_str(),
            [](const char *entry, const struct stat *, int, struct FTW *) {
                chmod(entry, 0700);
                remove(entry);
                return 0;
            },
            64, FTW_DEPTH | FTW_PHYS);
    }
}

std::string file_content(const std::string &path)
{
    g_autofree char *text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr))
        return "<missing>";
    // Built with the length, so zero bytes in the file do not cut the result short.
    return std::string(text, length);
}

namespace {

// Recurses with the path relative to `root` and derives the full one from it: root "/t" with
// relative "a" visits "/t/a", and its entry "b" is passed on as "a/b". Siblings come in the order
// readdir gives, which is not sorted.
void walk_below(const std::string &root, const std::string &relative, const TreeVisit &visit)
{
    std::string full = relative.empty() ? root : root + "/" + relative;
    struct stat st;
    // An entry that has vanished since it was listed is skipped without a visit.
    if (lstat(full.c_str(), &st) != 0)
        return;
    visit(relative, full, st);
    // lstat describes a link itself, so a link to a folder stops here and cannot lead the walk
    // into a cycle.
    if (!S_ISDIR(st.st_mode))
        return;
    DIR *dir = opendir(full.c_str());
    if (dir == nullptr)
        return;
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Following these two names would recurse into the same folder or out of the tree.
        if (name != "." && name != "..")
            walk_below(root, relative.empty() ? name : relative + "/" + name, visit);
    }
    closedir(dir);
}

} // namespace

void walk_tree(const std::string &root, const TreeVisit &visit)
{
    walk_below(root, "", visit);
}

std::vector<std::string> partials(const std::string &root)
{
    std::vector<std::string> found;
    walk_tree(root, [&](const std::string &relative, const std::string &, const struct stat &) {
        // The marker is sought in the whole relative path, so everything inside a folder whose
        // name contains it is reported as well.
        if (relative.find(PARTIAL_MARKER) != std::string::npos)
            found.push_back(relative);
    });
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<GtkWidget *> error_dialogs()
{
    std::vector<GtkWidget *> dialogs;
    // The list is ours to free but its windows are not referenced, so the returned pointers hold
    // only until a dialog is destroyed.
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        // GTK lists hidden toplevels too; those do not count as open.
        if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data)))
            continue;
        GtkMessageType type;
        g_object_get(l->data, "message-type", &type, nullptr);
        if (type == GTK_MESSAGE_ERROR)
            dialogs.push_back(GTK_WIDGET(l->data));
    }
    return dialogs;
}

namespace {

GtkTextView *text_view_in(GtkWidget *widget)
{
    if (GTK_IS_TEXT_VIEW(widget))
        return GTK_TEXT_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *l = children; l != nullptr; l = l->next)
        if (GtkTextView *view = text_view_in(GTK_WIDGET(l->data)))
            return view;
    return nullptr;
}

} // namespace

std::string log_line(const std::string &name, const std::string &reason)
{
    return "\u2068" + name + "\u2069: " + reason + "\n";
}

std::string error_message(GtkWidget *dialog)
{
    // A transfer's log scrolls in a text view of its own.
    if (GtkTextView *log = text_view_in(dialog)) {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(gtk_text_view_get_buffer(log), &start, &end);
        g_autofree char *text =
            gtk_text_buffer_get_text(gtk_text_view_get_buffer(log), &start, &end, FALSE);
        return text;
    }
    return text_property(dialog, "secondary-text");
}

std::vector<std::string> error_texts()
{
    std::vector<std::string> texts;
    for (GtkWidget *dialog : error_dialogs())
        texts.push_back(error_message(dialog));
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::vector<std::string> error_titles()
{
    std::vector<std::string> titles;
    for (GtkWidget *dialog : error_dialogs())
        titles.push_back(text_property(dialog, "title"));
    std::sort(titles.begin(), titles.end());
    return titles;
}

void close_error_dialogs()
{
    for (GtkWidget *dialog : error_dialogs())
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    EXPECT_TRUE(pump_until([] { return error_dialogs().empty(); }, 5000))
        << "an error dialog stays open after Close";
}

std::string text_property(gpointer object, const char *name)
{
    g_autofree char *text = nullptr;
    g_object_get(object, name, &text, nullptr);
    return text != nullptr ? text : "";
}

std::vector<GtkWidget *> properties_dialogs()
{
    std::vector<GtkWidget *> dialogs;
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    // Error dialogs are of the same widget type, so the title tells them apart. g_strcmp0 accepts
    // a window without a title.
    for (GList *l = toplevels; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
            g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "Properties") == 0)
            dialogs.push_back(GTK_WIDGET(l->data));
    return dialogs;
}

int run_tests(int argc, char **argv)
{
    // Each of the two calls takes the options it knows out of argv. gtk_init ends the process when
    // no display can be opened.
    gtk_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

std::string uri_of(const std::string &path)
{
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autofree char *uri = g_file_get_uri(file);
    return uri;
}

std::string uri_of(GFile *file)
{
    g_autofree char *uri = g_file_get_uri(file);
    return uri;
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool showing(const std::string &path)
{
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    // Compares locations at this moment without waiting; after a load, call it inside pump_until.
    return b.current != nullptr && g_file_equal(b.current, file);
}

std::vector<std::string> history_uris()
{
    std::vector<std::string> uris;
    for (guint i = 0; i < b.history->len; i++)
        uris.push_back(uri_of(G_FILE(g_ptr_array_index(b.history, i))));
    return uris;
}

std::vector<GtkWidget *> children(GtkWidget *container)
{
    std::vector<GtkWidget *> result;
    g_autoptr(GList) list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList *l = list; l != nullptr; l = l->next)
        result.push_back(GTK_WIDGET(l->data));
    return result;
}

GtkWidget *transfer_dialog()
{
    GtkWidget *found = nullptr;
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        if (!GTK_IS_DIALOG(l->data) || GTK_IS_MESSAGE_DIALOG(l->data))
            continue;
        const char *title = gtk_window_get_title(GTK_WINDOW(l->data));
        // The title is what marks a transfer, so these strings must match those the dialogs use.
        // If several match, the last one in the list is returned.
        for (const char *t : {"Copying files", "Moving files", "Moving to Trash"})
            if (g_strcmp0(title, t) == 0)
                found = GTK_WIDGET(l->data);
    }
    return found;
}

GtkProgressBar *progress_bar(GtkWidget *dialog)
{
    g_autoptr(GList) children =
        gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))));
    // Looks at the direct children of the content area only; a bar nested in a further box would
    // not be found.
    for (GList *l = children; l != nullptr; l = l->next)
        if (GTK_IS_PROGRESS_BAR(l->data))
            return GTK_PROGRESS_BAR(l->data);
    return nullptr;
}

std::string run_transfer(const std::function<void()> &start, int appear_ms, int end_ms)
{
    start();
    std::string title;
    // The title is copied while the dialog exists, as it may be gone by the next step. A timeout
    // is not a failure here: the title stays empty, and the wait below then ends at once.
    pump_until(
        [&] {
            if (GtkWidget *dialog = transfer_dialog())
                title = gtk_window_get_title(GTK_WINDOW(dialog));
            return !title.empty();
        },
        appear_ms);
    // EXPECT records the failure and goes on, so the caller still gets the title.
    EXPECT_TRUE(pump_until([] { return transfer_dialog() == nullptr; }, end_ms))
        << "the transfer did not end";
    return title;
}

namespace {

// Beside the record file, where install_recorder puts them.
std::string recorder_of(const std::string &record_file)
{
    g_autofree char *dir = g_path_get_dirname(record_file.c_str());
    return std::string(dir) + "/korvane-recorder";
}

std::string sentinel_of(const std::string &record_file)
{
    return record_file + "-sentinel.txt";
}

} // namespace

std::string install_recorder(const std::vector<RecorderApp> &apps, const std::string &default_id)
{
    // Only inside the throw-away session of tests/headless.sh, never in a real home.
    if (g_getenv("XDG_DATA_HOME") == nullptr || g_getenv("XDG_CONFIG_HOME") == nullptr)
        return "";
    std::string data = g_get_user_data_dir();
    std::string config = g_get_user_config_dir();
    std::string applications = data + "/applications";
    g_mkdir_with_parents(applications.c_str(), 0755);
    g_mkdir_with_parents(config.c_str(), 0755);

    std::string record_file = data + "/korvane-launches";
    std::string recorder = recorder_of(record_file);
    struct File {
        std::string path, content;
        int mode;
    };
    std::vector<File> files = {
        {recorder,
         "#!/bin/sh\nfor arg in \"$@\"; do printf '%s\\n' \"$arg\"; done >> '" + record_file +
             "'\necho -- >> '" + record_file + "'\n",
         0755},
        {config + "/mimeapps.list", "[Default Applications]\ntext/plain=" + default_id + "\n", 0644},
    };
    for (const auto &app : apps)
        files.push_back({applications + "/" + app.id,
                         "[Desktop Entry]\nType=Application\nName=Korvane Test " + app.label +
                             "\nExec=" + recorder + " " + app.label + " %U\nMimeType=text/plain;\n" +
                             app.extra_keys,
                         0644});
    for (const auto &f : files) {
        if (!g_file_set_contents(f.path.c_str(), f.content.c_str(), -1, nullptr) ||
            chmod(f.path.c_str(), f.mode) != 0)
            return "";
    }
    return record_file;
}

std::vector<std::vector<std::string>> read_launches(const std::string &record_file)
{
    std::vector<std::vector<std::string>> result;
    g_autofree char *content = nullptr;
    if (!g_file_get_contents(record_file.c_str(), &content, nullptr, nullptr))
        return result;
    g_auto(GStrv) lines = g_strsplit(content, "\n", -1);
    std::string sentinel = uri_of(sentinel_of(record_file));
    std::vector<std::string> current;
    for (char **line = lines; *line != nullptr; line++) {
        if (g_strcmp0(*line, "--") == 0) {
            // The sentinel of settled_launches is the tests' own, not the program's.
            if (current.size() != 2 || current[1] != sentinel)
                result.push_back(current);
            current.clear();
        } else if (**line != '\0' && current.empty()) {
            current.emplace_back(*line);
        } else if (**line != '\0') {
            g_autoptr(GFile) file = g_file_new_for_commandline_arg(*line);
            g_autofree char *uri = g_file_get_uri(file);
            current.emplace_back(uri);
        }
    }
    return result;
}

GdkPixbuf *screenshot()
{
    GdkWindow *root = gdk_get_default_root_window();
    return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                      gdk_window_get_height(root));
}

void save_screenshot(GdkPixbuf *shot, const std::string &name)
{
    // The temporary folder of tests/headless.sh goes with the session.
    std::vector<std::string> dirs{std::string(g_get_tmp_dir()) + "/korvane-shots"};
    if (const char *extra = g_getenv("KORVANE_SCREENSHOT_DIR"); extra != nullptr && *extra)
        dirs.emplace_back(extra);
    // A failure in one folder is recorded and the other is still tried. An earlier picture of the
    // same name is overwritten.
    for (const auto &dir : dirs) {
        g_mkdir_with_parents(dir.c_str(), 0755);
        std::string path = dir + "/" + name + ".png";
        g_autoptr(GError) error = nullptr;
        EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr))
            << path << ": " << (error != nullptr ? error->message : "");
    }
}

int processes_with(const char *file, const std::string &entry)
{
    int found = 0;
    g_autoptr(GDir) proc = g_dir_open("/proc", 0, nullptr);
    if (proc == nullptr)
        return 0;
    while (const char *pid = g_dir_read_name(proc)) {
        if (!g_ascii_isdigit(pid[0]))
            continue;
        g_autofree char *path = g_strdup_printf("/proc/%s/%s", pid, file);
        g_autofree char *content = nullptr;
        gsize length = 0;
        // A process that has ended meanwhile, or a zombie, reads as nothing.
        if (!g_file_get_contents(path, &content, &length, nullptr))
            continue;
        for (gsize start = 0; start < length;) {
            const char *part = content + start;
            if (entry == part) {
                found++;
                break;
            }
            start += strlen(part) + 1;
        }
    }
    return found;
}

std::vector<std::vector<std::string>> settled_launches(const std::string &record_file)
{
    // GIO launches the sentinel the same way it launched anything before it, so
    // once the sentinel is recorded and no recorder runs, every earlier launch
    // has been recorded too.
    std::string sentinel = sentinel_of(record_file);
    EXPECT_TRUE(g_file_set_contents(sentinel.c_str(), "sentinel\n", -1, nullptr)) << sentinel;
    bool launched = false;
    g_app_info_launch_default_for_uri_async(
        uri_of(sentinel).c_str(), nullptr, nullptr,
        [](GObject *, GAsyncResult *result, gpointer flag) {
            g_autoptr(GError) error = nullptr;
            EXPECT_TRUE(g_app_info_launch_default_for_uri_finish(result, &error))
                << (error != nullptr ? error->message : "");
            *static_cast<bool *>(flag) = true;
        },
        &launched);
    EXPECT_TRUE(pump_until([&] { return launched; }, 10000)) << "the sentinel was not launched";
    std::string recorder = recorder_of(record_file);
    EXPECT_TRUE(pump_until(
        [&] {
            if (processes_with("cmdline", recorder) > 0)
                return false;
            std::string text = file_content(record_file);
            return text.find(sentinel + "\n--\n") != std::string::npos;
        },
        10000))
        << "the sentinel was not recorded";
    return read_launches(record_file);
}

std::vector<std::vector<std::string>> wait_launches(const std::string &record_file)
{
    pump_until([&] { return !read_launches(record_file).empty(); }, 10000);
    return settled_launches(record_file);
}

bool started_as_terminal(int argc, char **argv)
{
    if (argc < 1)
        return false;
    // Only the last path component counts, so "/t/bin/x-terminal-emulator" matches as well as the
    // bare name.
    const char *slash = strrchr(argv[0], '/');
    return g_strcmp0(slash != nullptr ? slash + 1 : argv[0], terminal_name) == 0;
}

int record_terminal(int argc, char **argv)
{
    const char *dir = g_getenv(terminal_records_env);
    char cwd[PATH_MAX];
    if (dir == nullptr || getcwd(cwd, sizeof cwd) == nullptr)
        return 1;
    // The + 1 takes in the closing zero byte, which separates the fields and cannot occur in a
    // path or an argument. In "/w" with arguments "t" and "-e" the record is /w, t and -e, each
    // followed by a zero byte.
    std::string record(cwd, strlen(cwd) + 1);
    for (int i = 0; i < argc; i++)
        record.append(argv[i], strlen(argv[i]) + 1);
    // The process id gives each run a file of its own, so several terminals do not overwrite one
    // another.
    g_autofree char *name = g_strdup_printf("%s/%d", dir, static_cast<int>(getpid()));
    // Written aside and renamed, so that a reader never sees half a record.
    g_autofree char *partial = g_strdup_printf("%s.part", name);
    if (!g_file_set_contents(partial, record.data(), static_cast<gssize>(record.size()), nullptr))
        return 1;
    return rename(partial, name) == 0 ? 0 : 1;
}

std::vector<TerminalRun> terminal_runs(const std::string &dir)
{
    std::vector<TerminalRun> runs;
    g_autoptr(GDir) listing = g_dir_open(dir.c_str(), 0, nullptr);
    if (listing == nullptr)
        return runs;
    while (const char *entry = g_dir_read_name(listing)) {
        // Skips records that have not been renamed yet; they appear in a later call. Runs come in
        // directory order, not in the order they started.
        if (g_str_has_suffix(entry, ".part"))
            continue;
        g_autofree char *content = nullptr;
        gsize length = 0;
        if (!g_file_get_contents((dir + "/" + entry).c_str(), &content, &length, nullptr))
            continue;
        std::vector<std::string> parts;
        std::string all(content, length);
        // Two zero bytes in a row yield an empty string, so empty arguments survive. The final
        // zero byte moves `start` to the end of the data and adds no extra field.
        for (size_t start = 0; start < all.size();) {
            size_t end = all.find('\0', start);
            if (end == std::string::npos)
                end = all.size();
            parts.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        TerminalRun run;
        if (!parts.empty()) {
            run.cwd = parts[0];
            run.argv.assign(parts.begin() + 1, parts.end());
        }
        runs.push_back(run);
    }
    return runs;
}

void run_current_test_alone(const std::vector<std::pair<std::string, std::string>> &env_vars)
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_NE(self, nullptr);
    char *argv[] = {self, filter.data(), nullptr};
    g_auto(GStrv) env = g_get_environ();
    for (const auto &[name, value] : env_vars)
        env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
    g_autofree char *out = nullptr;
    g_autofree char *err = nullptr;
    int status = -1;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                             &status, &error))
        << error->message;
    std::string output = std::string(out != nullptr ? out : "") + (err != nullptr ? err : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}
