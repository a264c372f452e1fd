#include "browse/listing.h"

#include <glib/gi18n.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "core/browser_state.h"
#include "core/clock.h"
#include "browse/folder_changes.h"
#include "browse/key_ranks.h"
#include "browse/name_order.h"
#include "browse/store_holder.h"

namespace {

constexpr const char *listing_attributes =
    "standard::name,standard::display-name,standard::type,standard::size,"
    "standard::is-hidden,standard::icon,time::modified";
// For a local folder: GIO would make two icons for each entry, where one per
// kind of file is enough; the content type says which.
constexpr const char *local_listing_attributes =
    "standard::name,standard::display-name,standard::type,standard::size,"
    "standard::is-hidden,standard::content-type,time::modified";

const char *attributes_for(GFile *directory)
{
    return g_file_is_native(directory) ? local_listing_attributes : listing_attributes;
}

// The icons of the kinds of file one worker has met, one instance each, by content type.
GHashTable *new_type_icons()
{
    return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
}

// As GIO chooses it for a local entry of this content type.
GIcon *type_icon(GHashTable *type_icons, const char *content_type)
{
    auto *icon = static_cast<GIcon *>(g_hash_table_lookup(type_icons, content_type));
    if (icon == nullptr) {
        icon = g_content_type_is_mime_type(content_type, "inode/directory")
                   ? g_themed_icon_new_with_default_fallbacks("folder")
                   : g_content_type_get_icon(content_type);
        g_hash_table_insert(type_icons, g_strdup(content_type), icon);
    }
    return icon;
}
constexpr int batch_size = 128;
// A local folder's reader runs ahead of the main thread by at most this many
// batches; the main thread adds rows for at most this long per iteration.
constexpr int local_batch_size = 256;
constexpr guint ready_limit = 32;
constexpr gint64 add_budget_us = 8000;
constexpr guint refresh_delay_ms = 240;
// Names read again per trip to the worker thread.
constexpr guint names_per_read = 128;

struct LoadJob {
    GFile *directory;
    GFileEnumerator *enumerator;
    GCancellable *cancellable;
    // The worker thread's alone, while it reads a batch.
    char *directory_path;
    GHashTable *type_icons;
    KeyRanks *ranks;
    // The main thread's: the icon set's instance of each icon the worker gave,
    // for a local folder, whose worker gives one instance per kind of file.
    GHashTable *interned;
    GArray *held;   // Row: a refresh's entries, merged into the model when complete
    bool refresh;   // the model keeps the last listing until this one is complete
    GFile *probe;   // after the folder vanished: the ancestor being looked at
    char **names;   // a refresh by name: the entries to read again; null for a listing
    guint next_name;
    // A local folder's reader thread reads batch after batch into `ready`
    // without waiting for the main thread, which takes them in when it can.
    GMutex lock;
    GCond room;    // `ready` has room again, or the listing is cancelled
    GQueue ready;  // Batch, read and not yet taken by the main thread
    guint taker;   // the main thread's source that takes `ready` in; 0 for none
    bool read_all; // the reader has put its last batch into `ready`
    bool held_back; // the reader waits for room in `ready`
    // The main thread's alone.
    bool reading;   // the reader thread still holds the job
    bool ended;     // the listing has ended; the job goes once the reader lets go
    GQueue taken;   // Batch, taken from `ready`, its rows partly added
    guint next_row; // of the first batch taken
    bool failed;    // reading stopped at an error
};

// The listing that fills the model or will change its rows, until it ends.
LoadJob *listing = nullptr;
// What changed in the folder shown and is not in the model yet.
FolderChanges changes;
// Whether the folder's monitor names single entries that can be read again
// alone; otherwise every change lists the whole folder again.
bool reads_by_name = false;
// The note this room put into the status line, to be taken back with the next folder.
char *status_note = nullptr;

// Emptying the store costs microseconds a row, so a huge folder left behind
// would freeze the window for seconds: beyond a slice its rows go a slice per
// main-loop iteration, the views detached meanwhile, and the new listing's
// rows wait in `waiting` until the store is empty.
constexpr int empty_slice = 2048;
constexpr guint waiting_slice = 1024;

struct Emptying {
    guint source;
    bool old_rows;   // the store still holds rows of a folder left behind
    GArray *waiting; // Row, in the order the listing gave them
    guint waiting_next;
    bool announce;   // the listing has ended; its listeners hear of it once `waiting` is in
};

Emptying emptying;

struct Listener {
    guint id;
    void (*listed)(gpointer data);
    gpointer data;
};

GArray *listeners = nullptr; // Listener
guint last_listener_id = 0;

// Tells the listeners that the listing has ended with what it found in the
// model, which is only so once the rows waiting for the store to empty are in.
void announce_listed()
{
    if (emptying.source != 0) {
        emptying.announce = true;
        return;
    }
    if (listeners == nullptr || listeners->len == 0)
        return;
    // A listener may start or stop listening, its own or another's, while it is told.
    g_autoptr(GArray) ids = g_array_sized_new(FALSE, FALSE, sizeof(guint), listeners->len);
    for (guint i = 0; i < listeners->len; i++)
        g_array_append_val(ids, g_array_index(listeners, Listener, i).id);
    for (guint i = 0; i < ids->len; i++) {
        for (guint j = 0; listeners != nullptr && j < listeners->len; j++) {
            Listener listener = g_array_index(listeners, Listener, j);
            if (listener.id == g_array_index(ids, guint, i)) {
                listener.listed(listener.data);
                break;
            }
        }
    }
}

// One entry's model values, all set in one insertion.
struct Row {
    char *name;
    char *display_name; // null when equal to the name
    gboolean is_dir;
    guint64 size;
    guint64 modified;
    GIcon *icon; // the interned instance, with a reference of the row's own; may be null
    // In a first listing: the row's place in name order among the listing's
    // rows before it, when they all are in the store.
    guint place;
};

constexpr guint no_place = G_MAXUINT;

// Rows the listing shown has put into the store, which hold each other's places.
guint listed_rows = 0;

void row_clear(gpointer data)
{
    auto *row = static_cast<Row *>(data);
    g_free(row->name);
    g_free(row->display_name);
    g_clear_object(&row->icon);
}

gboolean refresh(gpointer);

void arm_refresh()
{
    if (b.refresh_source == 0)
        b.refresh_source = clock_timeout_add(refresh_delay_ms, refresh, nullptr);
}

void batch_free(gpointer data);

// Ends the job; it goes once its reader thread, if any, has let go of it.
void load_job_free(LoadJob *job)
{
    if (job == listing) {
        listing = nullptr;
        // The changes that came while it ran.
        if (folder_changes_pending(changes))
            arm_refresh();
    }
    job->ended = true;
    if (job->reading)
        return;
    g_clear_handle_id(&job->taker, g_source_remove);
    g_queue_clear_full(&job->ready, batch_free);
    g_queue_clear_full(&job->taken, batch_free);
    g_mutex_clear(&job->lock);
    g_cond_clear(&job->room);
    g_strfreev(job->names);
    g_free(job->directory_path);
    g_clear_pointer(&job->type_icons, g_hash_table_unref);
    delete job->ranks;
    g_clear_pointer(&job->interned, g_hash_table_unref);
    g_clear_object(&job->probe);
    g_array_unref(job->held);
    g_clear_object(&job->enumerator);
    g_object_unref(job->directory);
    g_object_unref(job->cancellable);
    g_free(job);
}

void reader_gone(GObject *source, GAsyncResult *result, gpointer data);
void read_folder(GTask *task, gpointer source, gpointer data, GCancellable *cancellable);

void remote_batch(GObject *source, GAsyncResult *result, gpointer data);

// A local folder's reader thread reads and orders batch after batch while the
// main thread adds the rows. A remote folder's enumerator answers from the
// main loop: GIO reads it, a batch at a time.
void request_batch(LoadJob *job)
{
    if (job->interned == nullptr) {
        g_file_enumerator_next_files_async(job->enumerator, batch_size, G_PRIORITY_DEFAULT,
                                           job->cancellable, remote_batch, job);
        return;
    }
    job->reading = true;
    GTask *task = g_task_new(nullptr, job->cancellable, reader_gone, job);
    g_task_set_task_data(task, job, nullptr);
    g_task_run_in_thread(task, read_folder);
    g_object_unref(task);
}

void enumerated(GObject *source, GAsyncResult *result, gpointer data);

LoadJob *new_job(GFile *directory, bool refresh)
{
    auto *job = g_new0(LoadJob, 1);
    job->directory = G_FILE(g_object_ref(directory));
    job->held = g_array_new(FALSE, FALSE, sizeof(Row));
    g_array_set_clear_func(job->held, row_clear);
    job->cancellable = G_CANCELLABLE(g_object_ref(b.load_cancellable));
    job->refresh = refresh;
    g_mutex_init(&job->lock);
    g_cond_init(&job->room);
    job->directory_path = g_file_get_path(directory);
    job->type_icons = new_type_icons();
    if (!refresh)
        job->ranks = new KeyRanks();
    // Held, so that no other icon takes an address that is a key here.
    if (g_file_is_native(directory))
        job->interned = g_hash_table_new_full(g_direct_hash, g_direct_equal, g_object_unref, nullptr);
    return job;
}

guint listings_started = 0;

void enumerate(LoadJob *job)
{
    g_file_enumerate_children_async(job->directory, attributes_for(job->directory),
                                    G_FILE_QUERY_INFO_NONE,
                                    G_PRIORITY_DEFAULT, job->cancellable, enumerated, job);
}

void start_listing(LoadJob *job)
{
    listings_started++;
    listing = job;
    enumerate(job);
}

void request_names(LoadJob *job);

// Cancelling a listing that has not finished would throw its work away, and
// under steady changes no listing would ever finish: a started listing runs
// to its end, and the changes that came meanwhile bring one more after it.
gboolean refresh(gpointer)
{
    b.refresh_source = 0;
    if (b.current == nullptr || !folder_changes_pending(changes))
        return G_SOURCE_REMOVE;
    // A refresh changes the rows shown, which must be this folder's alone.
    if (listing != nullptr || emptying.source != 0)
        return G_SOURCE_REMOVE;
    g_clear_object(&b.load_cancellable);
    b.load_cancellable = g_cancellable_new();
    if (changes.relist) {
        forget_folder_changes(changes);
        start_listing(new_job(b.current, true));
        return G_SOURCE_REMOVE;
    }
    LoadJob *job = new_job(b.current, true);
    job->names = take_changed_names(changes);
    listing = job;
    request_names(job);
    return G_SOURCE_REMOVE;
}

void changed(GFileMonitor *monitor, GFile *file, GFile *other, GFileMonitorEvent event, gpointer)
{
    // A monitor let go of may still be telling of the folder it watched.
    if (monitor != b.monitor || b.current == nullptr)
        return;
    note_folder_change(changes, b.current, reads_by_name, file, other, event);
    // Counted from the first change, so that steady changes cannot put it off.
    arm_refresh();
}

void watch(GFileMonitor *monitor)
{
    b.monitor = monitor;
    if (monitor != nullptr)
        g_signal_connect(monitor, "changed", G_CALLBACK(changed), nullptr);
}

// Watching a local folder costs the kernel a walk over the entries it knows of
// (over a tenth of a second at a million), so a thread starts the watch. Its
// events still come to the main loop, the default context of a thread that
// pushed none; any that come before the handler is connected tell of changes
// that the listing, started after the watch, reads anyway.
void watch_folder(GTask *task, gpointer, gpointer data, GCancellable *)
{
    auto *job = static_cast<LoadJob *>(data);
    g_task_return_pointer(
        task, g_file_monitor_directory(job->directory, G_FILE_MONITOR_NONE, nullptr, nullptr),
        g_object_unref);
}

void watched(GObject *, GAsyncResult *result, gpointer data)
{
    auto *job = static_cast<LoadJob *>(data);
    auto *monitor = static_cast<GFileMonitor *>(g_task_propagate_pointer(G_TASK(result), nullptr));
    if (g_cancellable_is_cancelled(job->cancellable)) {
        g_clear_object(&monitor);
        load_job_free(job);
        return;
    }
    watch(monitor);
    enumerate(job);
}

// Lists the folder once it is watched, so that no change between the two is missed.
void watch_and_list(LoadJob *job)
{
    listings_started++;
    listing = job;
    GTask *task = g_task_new(nullptr, nullptr, watched, job);
    g_task_set_task_data(task, job, nullptr);
    g_task_run_in_thread(task, watch_folder);
    g_object_unref(task);
}

void set_status_note(const char *note)
{
    g_free(status_note);
    status_note = g_strdup(note);
    gtk_label_set_text(b.status_label, note);
    gtk_widget_show(GTK_WIDGET(b.status_label));
}

void take_back_status_note()
{
    if (status_note == nullptr)
        return;
    if (g_strcmp0(gtk_label_get_text(b.status_label), status_note) == 0) {
        gtk_label_set_text(b.status_label, "");
        gtk_widget_hide(GTK_WIDGET(b.status_label));
    }
    g_clear_pointer(&status_note, g_free);
}

void probed(GObject *source, GAsyncResult *result, gpointer data);

void probe(LoadJob *job, GFile *folder)
{
    g_set_object(&job->probe, folder);
    g_file_query_info_async(folder, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE,
                            G_PRIORITY_DEFAULT, job->cancellable, probed, job);
}

char *vanished_note(LoadJob *job, bool moved)
{
    g_autofree char *basename = g_file_get_basename(job->directory);
    g_autofree char *display = g_filename_display_name(basename);
    g_autofree char *name = isolate(display);
    return moved ? g_strdup_printf(_("The folder \u201c%s\u201d no longer exists. Showing the "
                                     "nearest folder that does."),
                                   name)
                 : g_strdup_printf(_("The folder \u201c%s\u201d no longer exists."), name);
}

void clear_store();

// The folder shown was deleted or replaced behind the browser's back. Nobody
// asked for it, so no dialog: the view goes up to the nearest folder that is
// still there, and the status line says why.
void leave_vanished_folder(LoadJob *job, GFile *from)
{
    g_autoptr(GFile) parent = g_file_get_parent(from);
    if (parent != nullptr) {
        probe(job, parent);
        return;
    }
    // Nothing above it to go to: what was listed is gone, and so are its rows.
    g_autofree char *note = vanished_note(job, false);
    load_job_free(job);
    clear_store();
    g_hash_table_remove_all(b.icons);
    set_status_note(note);
    announce_listed();
}

void probed(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *job = static_cast<LoadJob *>(data);
    g_autoptr(GFileInfo) info = g_file_query_info_finish(G_FILE(source), result, nullptr);
    if (g_cancellable_is_cancelled(job->cancellable)) {
        load_job_free(job);
        return;
    }
    if (info == nullptr || g_file_info_get_file_type(info) != G_FILE_TYPE_DIRECTORY) {
        leave_vanished_folder(job, job->probe);
        return;
    }

    g_autofree char *note = vanished_note(job, true);
    g_autoptr(GFile) folder = G_FILE(g_object_ref(job->probe));
    load_job_free(job);
    load(folder, TRUE);
    set_status_note(note);
}

const char *open_folder_title()
{
    /* Translators: title of an error dialog; %s is a folder's name, or a whole location such as
       sftp://server/ for the top of a remote place. */
    return _("Could not open \u201c%s\u201d");
}

void mounted_location(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *job = static_cast<LoadJob *>(data);
    g_autoptr(GError) error = nullptr;
    gboolean mounted = g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error);

    bool ended = false;
    if (!g_cancellable_is_cancelled(job->cancellable)) {
        ended = !mounted && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED);
        if (!ended)
            load(job->directory, FALSE);
        else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED))
            show_file_error(open_folder_title(), job->directory, error->message);
    }
    load_job_free(job);
    if (ended)
        announce_listed();
}

void enumerated(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *job = static_cast<LoadJob *>(data);
    g_autoptr(GError) error = nullptr;
    job->enumerator = g_file_enumerate_children_finish(G_FILE(source), result, &error);

    bool cancelled = g_cancellable_is_cancelled(job->cancellable);
    if (job->enumerator != nullptr && !cancelled) {
        request_batch(job);
        return;
    }
    if (!cancelled && error != nullptr) {
        if (job->refresh && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
                             g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_DIRECTORY))) {
            leave_vanished_folder(job, job->directory);
            return;
        }
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_MOUNTED)) {
            g_autoptr(GMountOperation) operation = gtk_mount_operation_new(GTK_WINDOW(b.window));
            g_file_mount_enclosing_volume(job->directory, G_MOUNT_MOUNT_NONE, operation,
                                          job->cancellable, mounted_location, job);
            return;
        }
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) &&
            !g_file_is_native(job->directory))
            show_file_error(open_folder_title(), job->directory,
                            _("This location is unavailable. Check the URI and install "
                              "gvfs-backends for remote locations."));
        else
            show_file_error(open_folder_title(), job->directory, error->message);
    }
    load_job_free(job);
    if (!cancelled)
        announce_listed();
}

// Gives the row the one instance of this icon that the listing shares.
GIcon *intern_icon(GIcon *icon)
{
    gpointer shared = nullptr;
    if (g_hash_table_lookup_extended(b.icons, icon, &shared, nullptr))
        return G_ICON(shared);
    g_hash_table_add(b.icons, g_object_ref(icon));
    return icon;
}

// The row of one entry, made on whichever thread read it; its icon is the
// one the entry reported, with a reference of the row's own.
Row read_row(GFileInfo *info, const char *directory_path, GHashTable *type_icons)
{
    const char *name = g_file_info_get_name(info);
    const char *display_name = g_file_info_get_display_name(info);
    bool is_dir = g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY;

    GIcon *icon = nullptr;
    if (is_dir && directory_path != nullptr) {
        g_autofree char *path = g_build_filename(directory_path, name, nullptr);
        if (const char *icon_name = special_folder_icon(path)) {
            const char *names[] = {icon_name, "folder"};
            icon = g_themed_icon_new_from_names(const_cast<char **>(names), 2);
        }
    }
    if (icon == nullptr && g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_ICON))
        icon = G_ICON(g_object_ref(g_file_info_get_icon(info)));
    if (icon == nullptr && g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE))
        icon = G_ICON(g_object_ref(type_icon(type_icons, g_file_info_get_content_type(info))));

    return Row{
        g_strdup(name),
        g_strcmp0(display_name, name) != 0 ? g_strdup(display_name) : nullptr,
        is_dir,
        g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_SIZE)
            ? static_cast<guint64>(g_file_info_get_size(info))
            : 0,
        g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_TIME_MODIFIED)
            ? g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED)
            : 0,
        icon,
        no_place,
    };
}

// On the main thread, which alone touches the icon set.
void intern_row_icon(Row &row)
{
    if (row.icon == nullptr)
        return;
    GIcon *shared = intern_icon(row.icon);
    if (shared != row.icon)
        g_set_object(&row.icon, shared);
}

void insert_row(const Row &row, int position = -1)
{
    gtk_list_store_insert_with_values(b.store, nullptr, position,
                                      COL_DISPLAY_NAME, row.display_name,
                                      COL_NAME, row.name,
                                      COL_IS_DIR, row.is_dir,
                                      COL_SIZE, row.size,
                                      COL_MODIFIED, row.modified,
                                      COL_ICON, row.icon,
                                      -1);
}

void update_row(GtkTreeIter *iter, const Row &row)
{
    gtk_list_store_set(b.store, iter,
                       COL_DISPLAY_NAME, row.display_name,
                       COL_IS_DIR, row.is_dir,
                       COL_SIZE, row.size,
                       COL_MODIFIED, row.modified,
                       COL_ICON, row.icon,
                       -1);
}

bool same_values(GtkTreeIter *iter, const Row &row)
{
    g_autofree char *display_name = nullptr;
    gboolean is_dir = FALSE;
    guint64 size = 0, modified = 0;
    g_autoptr(GIcon) icon = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(b.store), iter, COL_DISPLAY_NAME, &display_name, COL_IS_DIR,
                       &is_dir, COL_SIZE, &size, COL_MODIFIED, &modified, COL_ICON, &icon, -1);
    // Icons are interned, so equal ones are the same instance.
    return g_strcmp0(display_name, row.display_name) == 0 && !is_dir == !row.is_dir &&
           size == row.size && modified == row.modified && icon == row.icon;
}

// After the rows change, the icon set holds again only what the rows use.
void reintern_icons()
{
    g_hash_table_remove_all(b.icons);
    auto *model = GTK_TREE_MODEL(b.store);
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        g_autoptr(GIcon) icon = nullptr;
        gtk_tree_model_get(model, &iter, COL_ICON, &icon, -1);
        if (icon != nullptr)
            intern_icon(icon);
    }
}

// Brings the model from the last listing to this complete one by changing only
// the rows that differ, so the view never shows fewer rows in between and the
// rows that stay keep their selection.
void merge_listing(LoadJob *job)
{
    auto *model = GTK_TREE_MODEL(b.store);
    g_autoptr(GHashTable) added = g_hash_table_new(g_str_hash, g_str_equal);
    for (guint i = 0; i < job->held->len; i++) {
        Row &row = g_array_index(job->held, Row, i);
        g_hash_table_insert(added, row.name, &row);
    }

    struct Update {
        GtkTreeIter iter;
        const Row *row;
    };
    g_autoptr(GArray) gone = g_array_new(FALSE, FALSE, sizeof(GtkTreeIter));
    g_autoptr(GArray) updates = g_array_new(FALSE, FALSE, sizeof(Update));
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        g_autofree char *name = nullptr;
        gtk_tree_model_get(model, &iter, COL_NAME, &name, -1);
        auto *row = static_cast<const Row *>(g_hash_table_lookup(added, name));
        if (row == nullptr) {
            g_array_append_val(gone, iter);
            continue;
        }
        g_hash_table_remove(added, name);
        if (!same_values(&iter, *row)) {
            Update update{iter, row};
            g_array_append_val(updates, update);
        }
    }

    guint inserts = g_hash_table_size(added);
    if (gone->len + updates->len + inserts == 0)
        return;
    // The list store's iterators persist, so each stays valid while other rows change.
    for (guint i = 0; i < updates->len; i++) {
        auto &update = g_array_index(updates, Update, i);
        update_row(&update.iter, *update.row);
    }
    for (guint i = 0; i < gone->len; i++)
        gtk_list_store_remove(b.store, &g_array_index(gone, GtkTreeIter, i));
    for (guint i = 0; i < job->held->len; i++) {
        const Row &row = g_array_index(job->held, Row, i);
        if (g_hash_table_contains(added, row.name))
            insert_row(row);
    }
    if (gone->len + updates->len > 0)
        reintern_icons();
}

// One entry read again: its row, or that it is gone from the view.
struct Change {
    Row row;      // the name alone when not shown
    bool shown;   // it exists and is not hidden
    bool unsure;  // reading it failed otherwise than for a missing entry
};

void change_clear(gpointer data)
{
    row_clear(&static_cast<Change *>(data)->row);
}

// What a worker thread reads: a slice of the names, of one folder.
struct NameRead {
    GFile *directory;
    char *directory_path;
    char **names;
    GHashTable *type_icons;
};

void name_read_free(gpointer data)
{
    auto *read = static_cast<NameRead *>(data);
    g_object_unref(read->directory);
    g_free(read->directory_path);
    g_strfreev(read->names);
    g_hash_table_unref(read->type_icons);
    g_free(read);
}

void read_names(GTask *task, gpointer, gpointer data, GCancellable *cancellable)
{
    auto *read = static_cast<NameRead *>(data);
    GArray *found = g_array_new(FALSE, TRUE, sizeof(Change));
    g_array_set_clear_func(found, change_clear);
    for (char **name = read->names; *name != nullptr; name++) {
        g_autoptr(GFile) child = g_file_get_child(read->directory, *name);
        g_autoptr(GError) error = nullptr;
        g_autoptr(GFileInfo) info = g_file_query_info(child, attributes_for(read->directory),
                                                      G_FILE_QUERY_INFO_NONE, cancellable, &error);
        Change change{};
        if (info != nullptr && !g_file_info_get_is_hidden(info)) {
            change.row = read_row(info, read->directory_path, read->type_icons);
            change.shown = true;
        } else {
            change.row.name = g_strdup(*name);
            change.unsure = info == nullptr && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
        }
        g_array_append_val(found, change);
    }
    g_task_return_pointer(task, found, reinterpret_cast<GDestroyNotify>(g_array_unref));
}

// Rows that stay keep their identity, so the views keep them selected.
void apply_change(Change &change)
{
    if (change.unsure) {
        // The whole listing says what is there, or why it cannot.
        changes.relist = true;
        return;
    }
    GtkTreeIter iter;
    bool listed = find_name(b.store, change.row.name, &iter);
    if (!change.shown) {
        if (listed)
            gtk_list_store_remove(b.store, &iter);
        return;
    }
    intern_row_icon(change.row);
    if (!listed)
        insert_row(change.row);
    else if (!same_values(&iter, change.row))
        update_row(&iter, change.row);
}

void names_read(GObject *, GAsyncResult *result, gpointer data)
{
    auto *job = static_cast<LoadJob *>(data);
    g_autoptr(GArray) found = static_cast<GArray *>(g_task_propagate_pointer(G_TASK(result), nullptr));
    if (g_cancellable_is_cancelled(job->cancellable) || found == nullptr) {
        load_job_free(job);
        return;
    }
    for (guint i = 0; i < found->len; i++)
        apply_change(g_array_index(found, Change, i));
    if (job->names[job->next_name] != nullptr) {
        request_names(job);
        return;
    }
    load_job_free(job);
    announce_listed();
}

void request_names(LoadJob *job)
{
    auto *read = g_new0(NameRead, 1);
    read->directory = G_FILE(g_object_ref(job->directory));
    read->directory_path = g_file_get_path(job->directory);
    read->type_icons = new_type_icons();
    guint count = 0;
    while (count < names_per_read && job->names[job->next_name + count] != nullptr)
        count++;
    read->names = g_new0(char *, count + 1);
    for (guint i = 0; i < count; i++)
        read->names[i] = g_strdup(job->names[job->next_name + i]);
    job->next_name += count;

    GTask *task = g_task_new(nullptr, job->cancellable, names_read, job);
    g_task_set_task_data(task, read, name_read_free);
    g_task_run_in_thread(task, read_names);
    g_object_unref(task);
}

// A batch as the worker read it: the visible entries, in name order.
struct Batch {
    GArray *rows; // Row
    bool done;    // the listing has no more
    GError *error;
};

void batch_free(gpointer data)
{
    auto *batch = static_cast<Batch *>(data);
    g_array_unref(batch->rows);
    g_clear_error(&batch->error);
    g_free(batch);
}

// Puts each row of a first listing at its place in name order, which the
// worker worked out, when the store holds just the listing's rows before it
// in that order; else the store finds the place itself.
void insert_listed(const Row &row)
{
    int column = 0;
    GtkSortType order = GTK_SORT_ASCENDING;
    bool in_name_order = gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(b.store), &column,
                                                              &order) &&
                         column == COL_NAME && order == GTK_SORT_ASCENDING;
    if (in_name_order && row.place != no_place &&
        gtk_tree_model_iter_n_children(GTK_TREE_MODEL(b.store), nullptr) ==
            static_cast<int>(listed_rows))
        insert_in_place([](gpointer data) {
            const Row &placed = *static_cast<const Row *>(data);
            insert_row(placed, static_cast<int>(placed.place));
        }, const_cast<Row *>(&row));
    else
        insert_row(row);
    listed_rows++;
}

// The icon set's instance, found once for each icon the worker handed out.
void intern_batch_icon(LoadJob *job, Row &row)
{
    if (row.icon == nullptr)
        return;
    if (job->interned == nullptr) {
        intern_row_icon(row);
        return;
    }
    auto *shared = static_cast<GIcon *>(g_hash_table_lookup(job->interned, row.icon));
    if (shared == nullptr) {
        shared = intern_icon(row.icon);
        g_hash_table_insert(job->interned, g_object_ref(row.icon), shared);
    }
    if (shared != row.icon)
        g_set_object(&row.icon, shared);
}

// Adds rows `from` to `end` (not included); each row's values move on and
// leave its slot empty, so that the batch can go whenever.
void add_rows(LoadJob *job, GArray *rows, guint from, guint end)
{
    for (guint i = from; i < end; i++) {
        Row &slot = g_array_index(rows, Row, i);
        Row row = slot;
        slot = Row{};
        intern_batch_icon(job, row);
        if (job->refresh) {
            g_array_append_val(job->held, row);
        } else if (emptying.source != 0) {
            g_array_append_val(emptying.waiting, row);
        } else {
            insert_listed(row);
            row_clear(&row);
        }
    }
}

// Sorts the batch by collation key and gives each row its place among the
// listing's rows so far.
void order_batch(LoadJob *job, GArray *rows)
{
    if (rows->len == 0)
        return;
    std::vector<std::pair<char *, guint>> keyed(rows->len);
    for (guint i = 0; i < rows->len; i++)
        keyed[i] = {g_utf8_collate_key(g_array_index(rows, Row, i).name, -1), i};
    std::sort(keyed.begin(), keyed.end(),
              [](const auto &a, const auto &b) { return strcmp(a.first, b.first) < 0; });
    std::vector<const char *> keys(keyed.size());
    for (size_t i = 0; i < keyed.size(); i++)
        keys[i] = keyed[i].first;
    std::vector<guint> ranks = job->ranks->add(keys);

    GArray *sorted = g_array_sized_new(FALSE, FALSE, sizeof(Row), rows->len);
    for (size_t i = 0; i < keyed.size(); i++) {
        Row row = g_array_index(rows, Row, keyed[i].second);
        // The rows of the batch before it go in first.
        row.place = ranks[i] + static_cast<guint>(i);
        g_array_append_val(sorted, row);
        g_free(keyed[i].first);
    }
    memcpy(rows->data, sorted->data, sizeof(Row) * rows->len);
    g_array_unref(sorted);
}

// On the reader thread, which alone touches the job's enumerator, icons and ranks meanwhile.
Batch *read_local_batch(LoadJob *job, GCancellable *cancellable)
{
    auto *batch = g_new0(Batch, 1);
    batch->rows = g_array_sized_new(FALSE, TRUE, sizeof(Row), local_batch_size);
    g_array_set_clear_func(batch->rows, row_clear);
    for (int i = 0; i < local_batch_size; i++) {
        g_autoptr(GFileInfo) info =
            g_file_enumerator_next_file(job->enumerator, cancellable, &batch->error);
        if (info == nullptr) {
            batch->done = true;
            break;
        }
        if (g_file_info_get_is_hidden(info))
            continue;
        Row row = read_row(info, job->directory_path, job->type_icons);
        g_array_append_val(batch->rows, row);
    }
    if (job->ranks != nullptr)
        order_batch(job, batch->rows);
    return batch;
}

gboolean take_batches(gpointer data);

void wake_reader(GCancellable *, gpointer data)
{
    auto *job = static_cast<LoadJob *>(data);
    g_mutex_lock(&job->lock);
    g_cond_signal(&job->room);
    g_mutex_unlock(&job->lock);
}

void read_folder(GTask *task, gpointer, gpointer data, GCancellable *cancellable)
{
    auto *job = static_cast<LoadJob *>(data);
    gulong woken = g_cancellable_connect(cancellable, G_CALLBACK(wake_reader), job, nullptr);
    bool done = false;
    while (!done && !g_cancellable_is_cancelled(cancellable)) {
        Batch *batch = read_local_batch(job, cancellable);
        done = batch->done;
        g_mutex_lock(&job->lock);
        g_queue_push_tail(&job->ready, batch);
        job->read_all = done;
        // Below redrawing and input, so that the window keeps answering while rows pour in.
        if (job->taker == 0)
            job->taker = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, take_batches, job, nullptr);
        while (!done && job->ready.length >= ready_limit &&
               !g_cancellable_is_cancelled(cancellable)) {
            job->held_back = true;
            g_cond_wait(&job->room, &job->lock);
        }
        job->held_back = false;
        g_mutex_unlock(&job->lock);
    }
    g_cancellable_disconnect(cancellable, woken);
    g_task_return_boolean(task, TRUE);
}

void reader_gone(GObject *, GAsyncResult *, gpointer data)
{
    auto *job = static_cast<LoadJob *>(data);
    job->reading = false;
    // A cancelled job's taker may never come again to end it.
    if (job->ended || g_cancellable_is_cancelled(job->cancellable))
        load_job_free(job);
}

void end_listing(LoadJob *job, bool failed)
{
    // A refresh that failed part way leaves the last complete listing as it is.
    if (job->refresh && !failed)
        merge_listing(job);
    load_job_free(job);
    announce_listed();
}

// Takes the rows read so far, for a slice of time at most, in the order read:
// each row's place counts on the rows read before it being in.
gboolean take_batches(gpointer data)
{
    auto *job = static_cast<LoadJob *>(data);
    if (job->ended || g_cancellable_is_cancelled(job->cancellable)) {
        g_mutex_lock(&job->lock);
        job->taker = 0;
        g_mutex_unlock(&job->lock);
        if (!job->ended)
            load_job_free(job);
        return G_SOURCE_REMOVE;
    }
    gint64 start = g_get_monotonic_time();
    for (;;) {
        auto *batch = static_cast<Batch *>(g_queue_peek_head(&job->taken));
        if (batch == nullptr) {
            g_mutex_lock(&job->lock);
            batch = static_cast<Batch *>(g_queue_pop_head(&job->ready));
            bool read_all = job->read_all;
            if (batch == nullptr)
                job->taker = 0;
            else
                g_cond_signal(&job->room);
            g_mutex_unlock(&job->lock);
            if (batch == nullptr) {
                if (read_all)
                    end_listing(job, job->failed);
                return G_SOURCE_REMOVE;
            }
            g_queue_push_tail(&job->taken, batch);
            job->next_row = 0;
            if (batch->error != nullptr) {
                job->failed = true;
                /* Translators: title of an error dialog; %s is a folder's name. */
                show_file_error(_("Could not read the folder \u201c%s\u201d"), job->directory,
                                batch->error->message);
            }
        }
        constexpr guint rows_per_look = 64;
        while (job->next_row < batch->rows->len) {
            guint end = MIN(batch->rows->len, job->next_row + rows_per_look);
            add_rows(job, batch->rows, job->next_row, end);
            job->next_row = end;
            if (g_get_monotonic_time() - start >= add_budget_us)
                return G_SOURCE_CONTINUE;
        }
        batch_free(g_queue_pop_head(&job->taken));
    }
}

void batch_arrived(LoadJob *job, Batch *batch);

void remote_batch(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *job = static_cast<LoadJob *>(data);
    auto *batch = g_new0(Batch, 1);
    GList *infos = g_file_enumerator_next_files_finish(G_FILE_ENUMERATOR(source), result,
                                                       &batch->error);
    batch->done = infos == nullptr || batch->error != nullptr;
    batch->rows = g_array_new(FALSE, TRUE, sizeof(Row));
    g_array_set_clear_func(batch->rows, row_clear);
    for (GList *l = infos; l != nullptr; l = l->next) {
        auto *info = G_FILE_INFO(l->data);
        if (g_file_info_get_is_hidden(info))
            continue;
        Row row = read_row(info, job->directory_path, job->type_icons);
        g_array_append_val(batch->rows, row);
    }
    g_list_free_full(infos, g_object_unref);
    batch_arrived(job, batch);
}

void batch_arrived(LoadJob *job, Batch *batch)
{
    if (g_cancellable_is_cancelled(job->cancellable) || batch == nullptr) {
        if (batch != nullptr)
            batch_free(batch);
        load_job_free(job);
        return;
    }
    if (batch->error != nullptr)
        /* Translators: title of an error dialog; %s is a folder's name. */
        show_file_error(_("Could not read the folder \u201c%s\u201d"), job->directory,
                        batch->error->message);

    bool more = !batch->done;
    if (more)
        request_batch(job);

    add_rows(job, batch->rows, 0, batch->rows->len);
    if (!more)
        end_listing(job, batch->error != nullptr);
    batch_free(batch);
}

// The store goes back to the view shown, which is the one that holds it.
void attach_shown_view()
{
    hold_store(gtk_stack_get_visible_child_name(b.view_stack));
}

void stop_emptying()
{
    if (emptying.source != 0)
        g_source_remove(emptying.source);
    emptying.source = 0;
    emptying.old_rows = false;
    emptying.announce = false;
    if (emptying.waiting != nullptr)
        g_array_set_size(emptying.waiting, 0);
    emptying.waiting_next = 0;
}

// Removes up to `count` rows from the top; returns whether rows are left.
bool remove_rows(int count)
{
    GtkTreeIter iter;
    bool left = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(b.store), &iter);
    while (left && count-- > 0)
        left = gtk_list_store_remove(b.store, &iter);
    return left;
}

gboolean empty_step(gpointer)
{
    if (emptying.old_rows) {
        if (remove_rows(empty_slice))
            return G_SOURCE_CONTINUE;
        emptying.old_rows = false;
        attach_shown_view();
    }
    // In the order the listing gave them, which their places count on.
    guint end = MIN(emptying.waiting->len, emptying.waiting_next + waiting_slice);
    for (; emptying.waiting_next < end; emptying.waiting_next++)
        insert_listed(g_array_index(emptying.waiting, Row, emptying.waiting_next));
    if (emptying.waiting_next < emptying.waiting->len)
        return G_SOURCE_CONTINUE;
    g_array_set_size(emptying.waiting, 0);
    emptying.waiting_next = 0;
    emptying.source = 0;
    // Changes that came while the rows were still going bring their refresh now.
    if (folder_changes_pending(changes) && listing == nullptr)
        arm_refresh();
    if (emptying.announce) {
        emptying.announce = false;
        announce_listed();
    }
    return G_SOURCE_REMOVE;
}

// A view that holds the model answers every removed row, one signal at a time;
// detached for the clear, it simply lets go of the model.
void clear_store()
{
    if (emptying.waiting == nullptr) {
        emptying.waiting = g_array_new(FALSE, FALSE, sizeof(Row));
        g_array_set_clear_func(emptying.waiting, row_clear);
    }
    // Rows still waiting belong to a listing that has just been abandoned.
    g_array_set_size(emptying.waiting, 0);
    emptying.waiting_next = 0;
    emptying.announce = false;
    listed_rows = 0;
    release_store();
    if (!remove_rows(empty_slice)) {
        stop_emptying();
        attach_shown_view();
        return;
    }
    emptying.old_rows = true;
    // Below redrawing, so that the window keeps painting while it empties.
    if (emptying.source == 0)
        emptying.source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, empty_step, nullptr, nullptr);
}

void stop_refresh()
{
    if (b.refresh_source != 0) {
        g_source_remove(b.refresh_source);
        b.refresh_source = 0;
    }
}

} // namespace

bool store_emptying()
{
    return emptying.old_rows;
}

guint listen_for_listings(void (*listed)(gpointer data), gpointer data)
{
    if (listeners == nullptr)
        listeners = g_array_new(FALSE, FALSE, sizeof(Listener));
    Listener listener{++last_listener_id, listed, data};
    g_array_append_val(listeners, listener);
    return listener.id;
}

void stop_listening(guint id)
{
    for (guint i = 0; listeners != nullptr && i < listeners->len; i++) {
        if (g_array_index(listeners, Listener, i).id == id) {
            g_array_remove_index(listeners, i);
            return;
        }
    }
}

bool listing_settled()
{
    return listing == nullptr && emptying.source == 0 && b.refresh_source == 0 &&
           !folder_changes_pending(changes);
}

guint whole_listings()
{
    return listings_started;
}

bool listing_held_back()
{
    if (listing == nullptr)
        return false;
    g_mutex_lock(&listing->lock);
    bool held = listing->held_back;
    g_mutex_unlock(&listing->lock);
    return held;
}

void stop_listing()
{
    stop_emptying();
    if (b.load_cancellable != nullptr)
        g_cancellable_cancel(b.load_cancellable);
    g_clear_object(&b.load_cancellable);
    listing = nullptr;
    forget_folder_changes(changes);
    g_clear_object(&b.monitor);
    stop_refresh();
    g_clear_object(&b.current);
    g_clear_pointer(&status_note, g_free);
    g_clear_pointer(&listeners, g_array_unref);
}

void load(GFile *directory, gboolean history_push)
{
    if (history_push && (b.current == nullptr || !g_file_equal(b.current, directory))) {
        if (b.history->len > 0)
            g_ptr_array_set_size(b.history, b.history_index + 1);
        g_ptr_array_add(b.history, g_object_ref(directory));
        b.history_index = b.history->len - 1;
    }

    if (b.load_cancellable != nullptr) {
        g_cancellable_cancel(b.load_cancellable);
        g_object_unref(b.load_cancellable);
    }
    b.load_cancellable = g_cancellable_new();

    // What the status line says is about the folder it was said in.
    bool other_folder = b.current == nullptr || !g_file_equal(b.current, directory);
    if (b.current != directory) {
        GFile *previous = b.current;
        b.current = G_FILE(g_object_ref(directory));
        g_clear_object(&previous);
    }

    g_clear_object(&b.monitor);
    stop_refresh();
    forget_folder_changes(changes);
    reads_by_name = g_file_is_native(directory);
    if (!reads_by_name)
        watch(g_file_monitor_directory(directory, G_FILE_MONITOR_NONE, nullptr, nullptr));

    g_autofree char *parse_name = g_file_get_parse_name(directory);
    gtk_entry_set_text(b.location_entry, parse_name);

    gtk_widget_set_sensitive(GTK_WIDGET(b.back_button), b.history_index != 0);
    gtk_widget_set_sensitive(GTK_WIDGET(b.forward_button), b.history_index + 1 < b.history->len);

    take_back_status_note();
    if (other_folder) {
        gtk_label_set_text(b.status_label, "");
        gtk_widget_hide(GTK_WIDGET(b.status_label));
    }

    clear_store();
    g_hash_table_remove_all(b.icons);

    if (reads_by_name)
        watch_and_list(new_job(directory, false));
    else
        start_listing(new_job(directory, false));
}
