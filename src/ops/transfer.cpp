#include "ops/transfer.h"

#include <glib/gi18n.h>

#include "core/browser_state.h"
#include "browse/listing.h"
#include "browse/views.h"
#include "ops/name_dialog.h"
#include "ops/transfer_items.h"
#include "places/sidebar.h"

#include <vector>

namespace {

constexpr guint progress_interval_ms = 120;
// A screen reader hears of the bar's moves about once a second: each refresh
// of the bar would be a message of its own.
constexpr guint refreshes_per_report = 1000 / progress_interval_ms;

struct Transfer {
    GPtrArray *files;
    GFile *destination;
    TransferKind kind;
    gint done; // atomic: written by the worker, sampled by the progress timer
    ItemBytes bytes; // of the item in hand, likewise
    double shown;    // the fraction on the bar, which never goes back
    guint timer;
    guint refreshes; // since the bar's accessible last told of its changes
    GtkProgressBar *progress_bar;
    // The bar's, while its notifications are held back between reports.
    AtkObject *bar_accessible;
    // Set when the dialog went with the main window: the worker finishes the
    // item in hand and starts no other. Atomic, like `done`.
    gint stopping;
    // Which items a move took away, written by the worker and read once it is done.
    std::vector<bool> moved;
    GtkWidget *dialog;         // weak pointer: null once the dialog is gone
    GApplication *application; // held while the job runs, so the process outlives the window
    // The window's, not the job's: the job goes on when the window closes.
    GCancellable *window_cancellable;
    // The names of the items done whole, filled by the worker and read once it has returned.
    GPtrArray *done_names;
    // Where the cursor goes once the trashed items have left the view.
    char *cursor_after;
};

void transfer_free(gpointer data)
{
    auto *transfer = static_cast<Transfer *>(data);
    g_ptr_array_unref(transfer->files);
    g_object_unref(transfer->destination);
    g_clear_object(&transfer->window_cancellable);
    g_ptr_array_unref(transfer->done_names);
    g_free(transfer->cursor_after);
    delete transfer;
}

void transfer_worker(GTask *task, gpointer, gpointer data, GCancellable *cancellable)
{
    auto *transfer = static_cast<Transfer *>(data);
    GString *log = g_string_new(nullptr);
    for (guint i = 0; i < transfer->files->len; i++) {
        if (g_cancellable_is_cancelled(cancellable) || g_atomic_int_get(&transfer->stopping))
            break;
        auto *source = G_FILE(g_ptr_array_index(transfer->files, i));
        g_autofree char *name = g_file_get_basename(source);
        transfer->bytes.size = 0;
        // A clipboard can name a root ("/"), a location without a path (".") or
        // a URI whose name decodes to several: none names an item to make here.
        if (transfer->kind != TRANSFER_TRASH && !valid_name(name)) {
            g_autofree char *uri = g_file_get_uri(source);
            g_autoptr(GError) error = g_error_new_literal(
                G_IO_ERROR, G_IO_ERROR_INVALID_FILENAME,
                _("Has no name of its own to be copied or moved under"));
            log_failure(log, uri, error);
        } else if (transfer_item(source, transfer->destination, transfer->kind, cancellable, log,
                                 &transfer->bytes)) {
            transfer->moved[i] = transfer->kind == TRANSFER_MOVE;
            g_ptr_array_add(transfer->done_names, g_steal_pointer(&name));
        }
        transfer->bytes.size = 0;
        g_atomic_int_inc(&transfer->done);
    }
    g_task_return_pointer(task, g_string_free(log, FALSE), g_free);
}

// Pins go where the folders they name, or lie in, were moved.
void follow_moves(const Transfer *transfer)
{
    for (guint i = 0; i < transfer->files->len; i++) {
        if (!transfer->moved[i])
            continue;
        auto *source = G_FILE(g_ptr_array_index(transfer->files, i));
        g_autofree char *name = g_file_get_basename(source);
        g_autoptr(GFile) target = g_file_get_child(transfer->destination, name);
        folder_moved(source, target);
    }
}

gboolean update_progress(gpointer data)
{
    auto *transfer = static_cast<Transfer *>(data);
    int done = g_atomic_int_get(&transfer->done);
    guint total = transfer->files->len;
    g_autofree char *text = g_strdup_printf(
        /* Translators: progress of a copy, a move or a move to the trash: the items done, of all
           items. The count of all items picks the plural form. */
        ngettext("%d of %u items processed", "%d of %u items processed", total), done, total);
    // The item in hand counts by its bytes, so a big file moves the bar.
    double in_hand = 0;
    gint64 size = transfer->bytes.size;
    if (size > 0 && static_cast<guint>(done) < total)
        in_hand = CLAMP(static_cast<double>(transfer->bytes.copied) / static_cast<double>(size), 0, 1);
    double fraction = (done + in_hand) / static_cast<double>(total);
    fraction = CLAMP(MAX(transfer->shown, fraction), 0, 1);
    // Setting the bar tells a screen reader even of a move to where it is.
    if (fraction != transfer->shown) {
        transfer->shown = fraction;
        gtk_progress_bar_set_fraction(transfer->progress_bar, fraction);
    }
    if (g_strcmp0(gtk_progress_bar_get_text(transfer->progress_bar), text) != 0) {
        gtk_progress_bar_set_text(transfer->progress_bar, text);
        // Screen readers read the bar's value, not its text: the text is its name.
        set_accessible_name(GTK_WIDGET(transfer->progress_bar), text);
    }
    // The accessible's notifications wait between reports, and what changed
    // meanwhile goes out once, as it stands.
    if (transfer->bar_accessible != nullptr && ++transfer->refreshes >= refreshes_per_report) {
        transfer->refreshes = 0;
        g_object_thaw_notify(G_OBJECT(transfer->bar_accessible));
        g_object_freeze_notify(G_OBJECT(transfer->bar_accessible));
    }
    return G_SOURCE_CONTINUE;
}

// The last report, as the job ends: whatever changed since the one before.
void report_end(Transfer *transfer)
{
    if (transfer->bar_accessible == nullptr)
        return;
    update_progress(transfer);
    g_object_thaw_notify(G_OBJECT(transfer->bar_accessible));
    transfer->bar_accessible = nullptr;
}

void cancel_transfer(GtkDialog *dialog, gint, gpointer cancellable)
{
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    gtk_dialog_set_response_sensitive(dialog, GTK_RESPONSE_CANCEL, FALSE);
}

gboolean close_transfer(GtkWidget *widget, GdkEvent *, gpointer cancellable)
{
    cancel_transfer(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT, cancellable);
    return TRUE;
}

// The dialog is destroyed with the main window, or by `transferred`.
void abandoned(GtkWidget *, gpointer data)
{
    auto *transfer = static_cast<Transfer *>(data);
    if (transfer->timer != 0) {
        g_source_remove(transfer->timer);
        transfer->timer = 0;
    }
    report_end(transfer);
    transfer->progress_bar = nullptr;
    // Not the cancellable: that would cut off the file being copied.
    g_atomic_int_set(&transfer->stopping, TRUE);
}

// The log's share of the screen's height: the rest is for the title and the Close button.
int log_height()
{
    GdkDisplay *display = gtk_widget_get_display(GTK_WIDGET(b.window));
    GdkWindow *window = gtk_widget_get_window(GTK_WIDGET(b.window));
    GdkMonitor *monitor = window != nullptr ? gdk_display_get_monitor_at_window(display, window)
                                            : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area = {0, 0, 0, 600};
    if (monitor != nullptr)
        gdk_monitor_get_workarea(monitor, &area);
    return MAX(area.height / 2, 100);
}

const char *failed_title(TransferKind kind)
{
    /* Translators: titles of the error dialog that lists the items a copy, a move or a move to the
       trash could not process. */
    return kind == TRANSFER_TRASH  ? _("Could not move to the trash")
           : kind == TRANSFER_MOVE ? _("Could not move")
                                   : _("Could not copy");
}

// What the user acted on stays at hand in the listing that follows: the items
// pasted are selected, and after a trash the cursor is where the view would
// have moved it; the view has the keys either way.
void keep_at_hand(Transfer *transfer)
{
    if (transfer->kind != TRANSFER_TRASH && transfer->done_names->len > 0) {
        g_ptr_array_add(transfer->done_names, nullptr);
        select_when_listed(transfer->destination,
                           reinterpret_cast<const char *const *>(transfer->done_names->pdata));
    } else if (transfer->kind == TRANSFER_TRASH && transfer->done_names->len > 0 &&
               transfer->cursor_after != nullptr) {
        point_when_listed(transfer->destination, transfer->cursor_after);
    }
    focus_view();
}

void transferred(GObject *, GAsyncResult *result, gpointer)
{
    auto *task = G_TASK(result);
    g_autoptr(GError) error = nullptr;
    g_autofree char *log = static_cast<char *>(g_task_propagate_pointer(task, &error));
    auto *transfer = static_cast<Transfer *>(g_task_get_task_data(task));
    if (transfer->timer != 0) {
        g_source_remove(transfer->timer);
        transfer->timer = 0;
    }

    // Without the window the job started from there is no status line to set
    // and no listing to refresh, even if a new window came since.
    bool window_stayed = !g_cancellable_is_cancelled(transfer->window_cancellable);
    if (transfer->dialog != nullptr) {
        // The bar shows the end before it goes: the items done and the full count.
        report_end(transfer);
        GtkWidget *dialog = transfer->dialog;
        g_object_remove_weak_pointer(G_OBJECT(dialog),
                                     reinterpret_cast<gpointer *>(&transfer->dialog));
        transfer->dialog = nullptr;
        gtk_widget_destroy(dialog);
    }
    if (window_stayed) {
        const char *status = "";
        if (error != nullptr)
            status = _("Operation cancelled. Completed items were kept.");
        else if (log != nullptr && log[0] != '\0')
            status = _("Some items could not be processed.");
        gtk_label_set_text(b.status_label, status);
        if (error == nullptr && log != nullptr && log[0] != '\0')
            show_failure_log(failed_title(transfer->kind), log);
        gtk_widget_set_visible(GTK_WIDGET(b.status_label), status[0] != '\0');
        follow_moves(transfer);
        if (b.current != nullptr) {
            keep_at_hand(transfer);
            load(b.current, FALSE);
        }
    }

    if (transfer->application != nullptr) {
        g_application_release(transfer->application);
        g_clear_object(&transfer->application);
    }
}

} // namespace

void show_failure_log(const char *title, const char *log)
{
    GtkWidget *dialog = gtk_message_dialog_new(GTK_WINDOW(b.window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", title);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    // A paste of many clashing items logs a line for each: the lines scroll,
    // so that the dialog fits the screen and Close stays within reach.
    gtk_window_set_resizable(GTK_WINDOW(dialog), TRUE);
    GtkWidget *view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), log, -1);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scrolled), 420);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), log_height());
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    GtkWidget *area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
    gtk_widget_show_all(scrolled);
    g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
    gtk_widget_show(dialog);
}

void start_transfer(GPtrArray *files, TransferKind kind)
{
    if (files->len == 0)
        return;

    auto *transfer = new Transfer{};
    transfer->files = g_ptr_array_ref(files);
    transfer->destination = G_FILE(g_object_ref(b.current));
    transfer->kind = kind;
    transfer->moved.resize(files->len);
    transfer->window_cancellable = window_ref();
    transfer->done_names = g_ptr_array_new_with_free_func(g_free);
    if (kind == TRANSFER_TRASH)
        transfer->cursor_after = cursor_after_removal();

    const char *title = kind == TRANSFER_TRASH  ? _("Moving to Trash")
                        : kind == TRANSFER_MOVE ? _("Moving files")
                                                : _("Copying files");
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title, GTK_WINDOW(b.window),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), _("Cancel"),
        GTK_RESPONSE_CANCEL, nullptr);
    fit_title(GTK_WINDOW(dialog));
    GtkWidget *bar = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(bar), TRUE);
    gtk_widget_set_size_request(bar, 240, -1);
    gtk_widget_set_margin_top(bar, 18);
    gtk_widget_set_margin_bottom(bar, 18);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), bar);
    transfer->progress_bar = GTK_PROGRESS_BAR(bar);

    update_progress(transfer);
    transfer->bar_accessible = gtk_widget_get_accessible(bar);
    g_object_freeze_notify(G_OBJECT(transfer->bar_accessible));
    transfer->timer = g_timeout_add(progress_interval_ms, update_progress, transfer);

    GCancellable *cancellable = g_cancellable_new();
    g_signal_connect(dialog, "response", G_CALLBACK(cancel_transfer), cancellable);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(close_transfer), cancellable);
    g_signal_connect(dialog, "destroy", G_CALLBACK(abandoned), transfer);
    transfer->dialog = dialog;
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&transfer->dialog));

    if (GtkApplication *application = gtk_window_get_application(GTK_WINDOW(b.window))) {
        transfer->application = G_APPLICATION(g_object_ref(application));
        g_application_hold(transfer->application);
    }

    GTask *task = g_task_new(nullptr, cancellable, transferred, nullptr);
    g_task_set_task_data(task, transfer, transfer_free);

    gtk_widget_show_all(dialog);
    g_task_run_in_thread(task, transfer_worker);
    g_object_unref(task);
    g_object_unref(cancellable);
}
