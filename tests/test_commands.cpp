// The command dispatcher, the views' context menus, the window's shortcuts,
// Open, Open With and Open in Terminal.
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "widgets/file_grid.h"
#include "browse/listing.h"
#include "browse/views.h"
#include "fixture.h"
#include "fixture_input.h"
#include "fixture_menus.h"
#include "fixture_views.h"
#include "ops/commands.h"

namespace {

using Strings = std::vector<std::string>;

// ---- Test applications -------------------------------------------------------------------

// The default application of text/plain records its arguments; "Chooser" is a second
// application for text/plain to pick in Open With; "Broken" cannot be started, since
// its working directory does not exist.
std::string record_file;
// Stays false when install_recorder hands back an empty path. The tests that start applications
// skip themselves then, and SetUp leaves the empty record path alone instead of trying to delete
// it.
bool applications_installed = false;
// The two ids serve twice: for installing the desktop files and for finding the same applications
// again, in choose_application and broken_launch_error. Both uses must name the same file, so
// change them here only.
constexpr const char *chooser_id = "korvane-test-chooser.desktop";
constexpr const char *broken_id = "korvane-test-broken.desktop";

void install_test_applications()
{
    // Each entry gives the desktop id, the label that the application writes into its record, and
    // extra lines for its desktop file. The label is what launches() reports first: opening b.txt
    // with the default application is later expected as {"default", <URI of b.txt>}. The last
    // argument names the entry that becomes the default.
    record_file = install_recorder(
        {
            {"korvane-test-default.desktop", "default", ""},
            {chooser_id, "chooser", ""},
            {broken_id, "broken", "Path=/nonexistent/korvane-working-dir\n"},
        },
        "korvane-test-default.desktop");
    // An empty path means that the recorder could not be installed. It is the one failure signal,
    // so the flag is derived from it and not set separately.
    applications_installed = !record_file.empty();
}

// The launches recorded so far: the application's label, then each file as a URI
// (GIO hands local files over as paths).
std::vector<Strings> launches()
{
    return read_launches(record_file);
}

// ---- Dialogs that the code under test runs -------------------------------------------------

// What a dialog showed when it was seen; `id` finds it again in `destroyed_dialogs`.
struct SeenDialog {
    // Ids start at 1, because a dialog without an id reads back as 0 from its object data.
    int id;
    std::string type, title, text;
    Strings entries;
    // Set when the dialog holds a progress bar. Such a dialog is recorded but not answered, and
    // answered() leaves it out.
    bool progress;
    bool modal;
    bool transient_for_window;
    // Null for dialogs other than the app chooser. DialogWatch's destructor drops the reference;
    // the copies that answered() returns borrow the pointer, so they must not be used after the
    // watch is gone.
    GFile *file; // the app chooser's file, owned here
};

// Kept outside DialogWatch because a dialog can be destroyed after the watch that saw it has
// ended. Ids only count up, so an entry left by an earlier test cannot be mistaken for a newer
// dialog.
std::set<int> destroyed_dialogs;
int next_dialog_id = 1;

// Walks the widget tree depth first, appending entry texts in the order in which containers report
// their children. `progress` is only ever set to true here, so the caller has to start it at
// false.
void collect_entries(GtkWidget *widget, Strings *texts, bool *progress)
{
    if (GTK_IS_ENTRY(widget))
        texts->emplace_back(gtk_entry_get_text(GTK_ENTRY(widget)));
    if (GTK_IS_PROGRESS_BAR(widget))
        *progress = true;
    if (GTK_IS_CONTAINER(widget)) {
        // The automatic cleanup frees the list cells alone; the widgets still belong to their
        // container.
        g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *l = children; l != nullptr; l = l->next)
            collect_entries(GTK_WIDGET(l->data), texts, progress);
    }
}

// Answers every dialog that opens while it exists, except error dialogs (left to
// error_texts) and progress dialogs (left to finish). `answer` returns false to be
// asked again on the next tick, for dialogs that fill themselves asynchronously.
struct DialogWatch {
    // One record per dialog, in the order of first sight, progress dialogs included.
    std::deque<SeenDialog> seen;
    // Left empty, each dialog is answered with Cancel, so a test that merely wants to know what
    // was shown needs no code here.
    std::function<bool(GtkDialog *, SeenDialog &)> answer;
    guint source = 0;

    // The timer runs on the main loop, and so also inside the nested loop of a dialog that blocks
    // its caller. That is how a test can call action() directly and still have the dialog answered
    // before the call returns.
    DialogWatch() { source = g_timeout_add(20, tick, this); }
    ~DialogWatch()
    {
        // The timer holds a plain pointer to this object, so it has to go before the members do.
        // After that the file references taken in tick() are released.
        g_source_remove(source);
        for (auto &s : seen)
            g_clear_object(&s.file);
    }
    // A copy would share the timer id and the file references, and both destructors would release
    // them.
    DialogWatch(const DialogWatch &) = delete;
    DialogWatch &operator=(const DialogWatch &) = delete;

    // Looks at the visible dialogs once per tick: an unknown one gets an id, a destroy handler and
    // a record; then the first one still waiting is answered and the pass ends. State that must
    // last between ticks is stored on the dialog itself, as "korvane-test-id" and
    // "korvane-test-pending".
    static gboolean tick(gpointer data)
    {
        auto *watch = static_cast<DialogWatch *>(data);
        // The list holds no references to the windows. An answer may destroy some of them, which
        // is one more reason to leave the loop after answering instead of going on to the next
        // cell.
        g_autoptr(GList) toplevels = gtk_window_list_toplevels();
        for (GList *l = toplevels; l != nullptr; l = l->next) {
            if (!GTK_IS_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data)))
                continue;
            auto *dialog = GTK_DIALOG(l->data);
            if (GTK_IS_MESSAGE_DIALOG(dialog)) {
                GtkMessageType type;
                g_object_get(dialog, "message-type", &type, nullptr);
                if (type == GTK_MESSAGE_ERROR)
                    continue;
            }
            // Missing object data is null, which converts to 0 and so means "not seen before".
            int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "korvane-test-id"));
            // The record is made at first sight, before any answer, because title, text and
            // entries can no longer be read once the answer has destroyed the dialog.
            if (id == 0) {
                id = next_dialog_id++;
                g_object_set_data(G_OBJECT(dialog), "korvane-test-id", GINT_TO_POINTER(id));
                // The handler is given the number and not the watch, so it still works when the
                // dialog outlives the watch.
                g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer n) {
                                     destroyed_dialogs.insert(GPOINTER_TO_INT(n));
                                 }),
                                 GINT_TO_POINTER(id));
                SeenDialog s{id, G_OBJECT_TYPE_NAME(dialog), "", "", {}, false, false, false,
                             nullptr};
                const char *title = gtk_window_get_title(GTK_WINDOW(dialog));
                s.title = title != nullptr ? title : "";
                if (GTK_IS_MESSAGE_DIALOG(dialog)) {
                    g_autofree char *text = nullptr;
                    // g_object_get returns a copy of the string, hence the automatic free.
                    g_object_get(dialog, "text", &text, nullptr);
                    s.text = text != nullptr ? text : "";
                }
                collect_entries(GTK_WIDGET(dialog), &s.entries, &s.progress);
                s.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
                s.transient_for_window =
                    gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(b.window);
                // g_object_get returns a new reference. The copy put into `seen` takes it over,
                // and the local struct simply goes out of scope without releasing it.
                if (GTK_IS_APP_CHOOSER_DIALOG(dialog))
                    g_object_get(dialog, "gfile", &s.file, nullptr);
                watch->seen.push_back(s);
                // For a progress dialog this stores null, so the check below passes it over on
                // this tick and on later ones; for other dialogs it stores 1 until an answer is
                // given.
                g_object_set_data(G_OBJECT(dialog), "korvane-test-pending",
                                  GINT_TO_POINTER(!s.progress));
            }
            if (!g_object_get_data(G_OBJECT(dialog), "korvane-test-pending"))
                continue;
            // Found by id and not taken from the back of `seen`, since the dialog may have been
            // recorded on an earlier tick and be asked about again now.
            SeenDialog *record = nullptr;
            for (auto &s : watch->seen)
                if (s.id == id)
                    record = &s;
            if (record == nullptr) // left over from another watch
                continue;
            // Marked before answering: the answer may destroy the dialog.
            g_object_set_data(G_OBJECT(dialog), "korvane-test-pending", nullptr);
            // Without an answer function the Cancel response counts as final.
            bool done = true;
            if (watch->answer)
                done = watch->answer(dialog, *record);
            else
                gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
            // The dialog is touched again here, so an `answer` that returns false must leave it
            // alive. Setting the mark back makes the next tick, about 20 ms later, ask once more.
            if (!done)
                g_object_set_data(G_OBJECT(dialog), "korvane-test-pending", GINT_TO_POINTER(1));
            // The response may have ended a nested loop; look again on the next tick.
            break;
        }
        return G_SOURCE_CONTINUE;
    }

    // The dialogs other than progress dialogs.
    std::vector<SeenDialog> answered() const
    {
        // The records are copied, but their `file` pointers carry no reference of their own.
        std::vector<SeenDialog> result;
        for (const auto &s : seen)
            if (!s.progress)
                result.push_back(s);
        return result;
    }
};

// True once the dialog's destroy signal has run; a dialog that is merely hidden does not count as
// gone.
bool dialog_gone(int id)
{
    return destroyed_dialogs.count(id) > 0;
}

// The titles of the dialogs still on screen, error dialogs aside.
Strings open_dialogs()
{
    Strings titles;
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        if (!GTK_IS_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data)))
            continue;
        if (GTK_IS_MESSAGE_DIALOG(l->data)) {
            GtkMessageType type;
            g_object_get(l->data, "message-type", &type, nullptr);
            if (type == GTK_MESSAGE_ERROR)
                continue;
        }
        const char *title = gtk_window_get_title(GTK_WINDOW(l->data));
        // An untitled dialog is listed by its type name, so that it still makes the list non-empty
        // and shows up in TearDown's comparison with an empty list.
        titles.emplace_back(title != nullptr ? title : G_OBJECT_TYPE_NAME(l->data));
    }
    return titles;
}

// Waits until every transfer (its progress dialog) has ended.
bool transfers_done()
{
    // A transfer is recognised by a visible dialog with a progress bar in it. The condition also
    // holds when no such dialog has opened, so this tells that nothing is running, not that
    // something ran.
    return pump_until([] {
        g_autoptr(GList) toplevels = gtk_window_list_toplevels();
        for (GList *l = toplevels; l != nullptr; l = l->next) {
            if (!GTK_IS_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data)))
                continue;
            Strings entries;
            bool progress = false;
            collect_entries(GTK_WIDGET(l->data), &entries, &progress);
            if (progress)
                return false;
        }
        return true;
    });
}

// ---- The desktop clipboard ---------------------------------------------------------------

constexpr const char *copied_files = "x-special/gnome-copied-files";

// An owner of the clipboard that records what is asked of it and whether it lost
// ownership. Its copied-files answer names no file, so a paste it serves does nothing.
struct ClipProbe {
    // The target names asked for, in order of asking; the same name appears again for a repeated
    // request.
    Strings requests;
    // Set when another owner takes the clipboard. clipboard_effect() reads the clipboard back only
    // after that.
    bool cleared = false;
    // Served to text pastes. With "b" selected in "abcd", Ctrl+V therefore has to give "apasted
    // textcd".
    std::string text = "pasted text";
};
// Global because the clipboard callbacks are given no user data, and because they can still be
// called after the test that installed them has finished.
ClipProbe clip_probe;

// Makes the test the owner of the desktop clipboard and starts a fresh probe. It returns void
// because gtest's ASSERT macros can only be used in such functions.
void own_clipboard()
{
    // The third number of each target comes back as `info` in the callback: 0 stands for text, 1
    // for the copied-files format.
    static const GtkTargetEntry targets[] = {
        {const_cast<gchar *>("UTF8_STRING"), 0, 0},
        {const_cast<gchar *>(copied_files), 0, 1},
    };
    // Lambdas without captures convert to the C function pointers that GTK expects; anything
    // captured here would stop them from compiling.
    auto get = [](GtkClipboard *, GtkSelectionData *data, guint info, gpointer) {
        g_autofree char *target = gdk_atom_name(gtk_selection_data_get_target(data));
        clip_probe.requests.emplace_back(target);
        if (info == 0) {
            gtk_selection_data_set_text(data, clip_probe.text.c_str(), -1);
        } else {
            // The copied-files format has the operation on its first line and one URI on each line
            // after it. This answer stops after the operation, so its length is 4 bytes and it
            // lists no files.
            const char *none = "copy";
            gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                   reinterpret_cast<const guchar *>(none),
                                   static_cast<gint>(strlen(none)));
        }
    };
    auto clear = [](GtkClipboard *, gpointer) { clip_probe.cleared = true; };
    ASSERT_TRUE(gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
                                            G_N_ELEMENTS(targets), get, clear, nullptr));
    // Taking over from an earlier probe cleared that one.
    clip_probe = ClipProbe{};
}

// The copied-files offer on the clipboard now, as its lines.
Strings clipboard_files()
{
    // Waiting for the contents runs the main loop until the owner replies. A null result means
    // that the owner does not offer this format, which gives an empty list; callers read that as
    // "text was copied, not files".
    GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GtkSelectionData *data =
        gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string(copied_files));
    if (data == nullptr)
        return {};
    Strings lines;
    // The length is negative when the conversion failed, so only a positive one is used to build
    // the string.
    gint length = gtk_selection_data_get_length(data);
    if (length > 0) {
        std::string text(reinterpret_cast<const char *>(gtk_selection_data_get_data(data)),
                         static_cast<size_t>(length));
        g_auto(GStrv) parts = g_strsplit(text.c_str(), "\n", -1);
        for (char **p = parts; *p != nullptr; p++)
            if (**p != '\0')
                lines.emplace_back(*p);
    }
    gtk_selection_data_free(data);
    return lines;
}

std::string clipboard_text()
{
    g_autofree char *text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    // Null, for a clipboard without text, becomes an empty string, so "no text" and "empty text"
    // look the same to the caller.
    return text != nullptr ? text : "";
}

// ---- Real input events ---------------------------------------------------------------------

// The window that receives a view's button events.
GdkWindow *bin_window(GtkWidget *view)
{
    GdkWindow *outer = gtk_widget_get_window(view);
    for (GList *l = gdk_window_peek_children(outer); l != nullptr; l = l->next) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
        if (owner == view)
            return GDK_WINDOW(l->data);
    }
    return outer;
}

// A point on `row` of the shown view, in the coordinates its bin window reports.
bool row_point(int row, int *x, int *y)
{
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle r;
    bool grid = shown_view() == "grid";
    FileGrid *view = grid ? b.grid_view : b.list_view;
    // file_grid_get_path_at_pos takes these same coordinates.
    if (!file_grid_get_item_rect(view, path, &r) || r.width <= 0)
        return false;
    *x = grid ? r.x + r.width / 2 : r.x + 30;
    *y = grid ? r.y + r.height / 3 : r.y + r.height / 2;
    g_autoptr(GtkTreePath) hit = file_grid_get_path_at_pos(view, *x, *y);
    return hit != nullptr && gtk_tree_path_compare(hit, path) == 0;
}

// A point of the shown view's bin window that no item covers.
bool empty_point(int *x, int *y)
{
    GtkWidget *view = shown_widget();
    GdkWindow *window = bin_window(view);
    int width = gdk_window_get_width(window), height = gdk_window_get_height(window);
    *x = width - 12;
    *y = height - 12;
    g_autoptr(GtkTreePath) path = file_grid_get_path_at_pos(FILE_GRID(view), *x, *y);
    return path == nullptr;
}

// The defaults describe one plain right press, the press that opens a menu. Tests override the
// fields by position, for example {GDK_2BUTTON_PRESS, 3}.
struct Press {
    GdkEventType type = GDK_BUTTON_PRESS;
    guint button = 3;
};

// A button press on the shown view at (x, y) of its bin window, the pointer moved
// there first, as a real click would leave it; returns what the widget returned.
gboolean view_press(int x, int y, Press press = {}, bool release = false)
{
    // Builds the event by hand and gives it straight to the widget, so the widget's handlers have
    // run by the time this returns. Menus and redraws that follow from it still need the main loop
    // to run.
    GtkWidget *view = shown_widget();
    GdkWindow *window = bin_window(view);
    int ox = 0, oy = 0;
    // The window's place on the screen turns the bin window's coordinates into root coordinates,
    // needed both for the pointer and for the event's root position.
    gdk_window_get_origin(window, &ox, &oy);
    GdkDevice *pointer = gdk_seat_get_pointer(seat());
    gdk_device_warp(pointer, gdk_window_get_screen(window), ox + x, oy + y);
    // Waits until the display server has handled the move, so that code asking for the pointer
    // position during the event gets the new one.
    gdk_display_sync(gdk_display_get_default());

    GdkEvent *event = gdk_event_new(press.type);
    // The event owns a reference to its window, which gdk_event_free releases below; hence the
    // extra reference here.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.time = GDK_CURRENT_TIME;
    // Fractions that only truncation toward zero maps back onto the point.
    event->button.x = x + 0.75;
    event->button.y = y + 0.75;
    event->button.x_root = ox + x + 0.75;
    event->button.y_root = oy + y + 0.75;
    event->button.button = press.button;
    // A new event has no device, while GTK's click handling and pointer grabs ask the event for
    // one, so both are filled in with the seat's pointer.
    gdk_event_set_device(event, pointer);
    gdk_event_set_source_device(event, pointer);
    gboolean handled = gtk_widget_event(view, event);
    if (release) {
        // The same event is sent again as the release, with the held button in its state as a real
        // release has it. The mask is chosen between buttons 1 and 2, the ones that the tests
        // release.
        event->button.type = GDK_BUTTON_RELEASE;
        event->button.state = press.button == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON2_MASK;
        gtk_widget_event(view, event);
    }
    gdk_event_free(event);
    return handled;
}

// The labels in menu order; tests compare the whole list, so an added, missing or moved item fails
// them. "Add Bookmark" is left out here and stands before "Properties" in the list below.
const Strings item_menu = {"Open", "Open With\u2026", "Cut", "Copy", "Rename\u2026",
                           "Move to Trash", "Properties", "Open in Terminal"};
const Strings item_menu_with_bookmark = {"Open",          "Open With\u2026", "Cut",
                                         "Copy",          "Rename\u2026",    "Move to Trash",
                                         "Add Bookmark",  "Properties",      "Open in Terminal"};
// The menu of empty space acts on the folder shown, so it has none of the commands for a selected
// item.
const Strings empty_menu = {"New Folder\u2026", "Paste", "Properties", "Open in Terminal"};

// Right-clicks `row` (or empty space when negative) and returns the menu that opened.
GtkMenu *right_click(int row)
{
    // Polls for the point first, because a view that has just been loaded may not have laid out
    // its rows yet.
    int x = 0, y = 0;
    bool found = row >= 0 ? pump_until([&] { return row_point(row, &x, &y); })
                          : pump_until([&] { return empty_point(&x, &y); });
    EXPECT_TRUE(found) << "no point for row " << row;
    if (!found)
        return nullptr;
    // The press has to be reported as handled, which shows that it was stopped for the menu and
    // did not go on unclaimed.
    EXPECT_TRUE(view_press(x, y));
    GtkMenu *menu = nullptr;
    // The menu is caught by the condition itself while waiting. After 3 seconds without one the
    // result is null, so callers check it with ASSERT_NE before using it.
    EXPECT_TRUE(pump_until([&] { return (menu = shown_menu()) != nullptr; }, 3000));
    return menu;
}

// ---- Screenshots ---------------------------------------------------------------------------

GdkRectangle frame_of(GtkWidget *toplevel)
{
    // The frame is in root window coordinates and includes any window decorations, so it can be
    // laid directly over a screenshot. The widget must be realized, otherwise it has no window to
    // ask.
    GdkRectangle r{0, 0, 0, 0};
    gdk_window_get_frame_extents(gtk_widget_get_window(toplevel), &r);
    return r;
}

// Pixels of `area` that differ between two shots of the root window.
int changed_pixels(GdkPixbuf *before, GdkPixbuf *after, GdkRectangle area)
{
    // Both shots must have the same size and pixel layout, since the row stride and channel count
    // of `after` are used for `before` too. The area is clipped to the picture, as a menu may
    // reach over the screen's edge. Three bytes are compared per pixel, so an alpha channel would
    // not count.
    int n = 0;
    int channels = gdk_pixbuf_get_n_channels(after);
    int stride = gdk_pixbuf_get_rowstride(after);
    const guchar *p = gdk_pixbuf_read_pixels(before), *q = gdk_pixbuf_read_pixels(after);
    for (int y = MAX(area.y, 0); y < MIN(area.y + area.height, gdk_pixbuf_get_height(after)); y++)
        for (int x = MAX(area.x, 0); x < MIN(area.x + area.width, gdk_pixbuf_get_width(after)); x++)
            if (memcmp(p + y * stride + x * channels, q + y * stride + x * channels, 3) != 0)
                n++;
    return n;
}

// ---- Fixture -------------------------------------------------------------------------------

struct KeyProbe {
    Strings window, entry, view;
    Strings unhandled; // what went past everything the window does with a key
};
KeyProbe key_probe;

// The presses of Ctrl or Shift that a keyboard sends around a key are no key of their own.
gboolean note_key(GtkWidget *, GdkEventKey *event, gpointer list)
{
    if (!event->is_modifier)
        static_cast<Strings *>(list)->emplace_back(gdk_keyval_name(event->keyval));
    return FALSE;
}

// Counts button presses that a view's context menu handler let through; 0 after a right press
// means that it stopped the event.
int button_presses_past_context = 0;

gboolean note_button(GtkWidget *, GdkEventButton *, gpointer)
{
    button_presses_past_context++;
    return FALSE;
}

class Commands : public testing::Test {
protected:
    // Each probe's object with its handler id. The window is shared between tests, so probes that
    // were not disconnected in TearDown would pile up and note a key more than once.
    std::vector<std::pair<gpointer, gulong>> handlers;
    std::string old_path;

    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
        gtk_window_present(GTK_WINDOW(b.window));
        ASSERT_TRUE(pump_until([] { return gtk_widget_get_mapped(GTK_WIDGET(b.grid_view)); }));
        if (shown_view() != "grid")
            choose_view("grid");
        key_probe = KeyProbe{};
        button_presses_past_context = 0;
        // The window's keys are its accelerators, which GTK tries in the window's
        // own handling, after these: the window's probe sees every key. The
        // others are connected after the views' handlers of the code under test,
        // so they run only when the window and those let the event through.
        handlers = {
            {b.window, g_signal_connect(b.window, "key-press-event", G_CALLBACK(note_key),
                                        &key_probe.window)},
            {b.window, g_signal_connect_after(b.window, "key-press-event", G_CALLBACK(note_key),
                                              &key_probe.unhandled)},
            {b.location_entry, g_signal_connect(b.location_entry, "key-press-event",
                                                G_CALLBACK(note_key), &key_probe.entry)},
            {b.grid_view, g_signal_connect(b.grid_view, "key-press-event", G_CALLBACK(note_key),
                                           &key_probe.view)},
            {b.list_view, g_signal_connect(b.list_view, "key-press-event", G_CALLBACK(note_key),
                                           &key_probe.view)},
            {b.grid_view, g_signal_connect(b.grid_view, "button-press-event",
                                           G_CALLBACK(note_button), nullptr)},
            {b.list_view, g_signal_connect(b.list_view, "button-press-event",
                                           G_CALLBACK(note_button), nullptr)},
        };
        old_path = g_getenv("PATH") != nullptr ? g_getenv("PATH") : "";
        if (applications_installed)
            g_remove(record_file.c_str());
    }

    void TearDown() override
    {
        // The order matters: menus are closed first, then running transfers are waited for, and
        // only then must no dialog be left. A test that provokes an error has to check and close
        // its dialog itself, because an error text still present here fails the test.
        close_menus();
        EXPECT_TRUE(transfers_done());
        EXPECT_EQ(open_dialogs(), Strings{});
        EXPECT_EQ(error_texts(), Strings{});
        close_error_dialogs();
        for (auto [object, id] : handlers)
            g_signal_handler_disconnect(object, id);
        g_setenv("PATH", old_path.c_str(), TRUE);
        // Children started after this no longer record into a folder that FakeTerminal has already
        // removed.
        g_unsetenv(terminal_records_env);
        if (shown_view() != "grid")
            choose_view("grid");
    }

    void focus_view() { gtk_widget_grab_focus(shown_widget()); }
};

// The cases that differ only by the view they run in, "grid" or "list", which
// the test's name ends with.
class InEachView : public Commands, public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override
    {
        Commands::SetUp();
        if (!HasFatalFailure() && shown_view() != GetParam())
            choose_view(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(, InEachView, testing::Values("grid", "list"),
                         [](const testing::TestParamInfo<std::string> &view) {
                             return view.param;
                         });

// A fake terminal first on PATH, and the folder it records into.
struct FakeTerminal {
    TempDir bin{"bin"};
    TempDir records{"terminal-records"};
    FakeTerminal()
    {
        g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
        g_assert(self != nullptr);
        bin.link(terminal_name, self);
        std::string path = bin.path + ":" + g_getenv("PATH");
        g_setenv("PATH", path.c_str(), TRUE);
        g_setenv(terminal_records_env, records.path.c_str(), TRUE);
    }
    // The runs once no terminal started so far still runs: a terminal is started
    // before the command returns, and has recorded when it ends.
    std::vector<TerminalRun> settled_runs() const
    {
        std::string entry = std::string(terminal_records_env) + "=" + records.path;
        EXPECT_TRUE(pump_until([&] { return processes_with("environ", entry) == 0; }))
            << "a terminal keeps running";
        return terminal_runs(records.path);
    }
    std::vector<TerminalRun> wait_run() const
    {
        pump_until([&] { return !terminal_runs(records.path).empty(); }, 10000);
        return settled_runs();
    }
};

// Waits until whatever a command set off has had its effect: the X server's
// answers (the clipboard's among them) handled, every launch recorded and
// every terminal, when there is a fake one, ended.
void settle(const FakeTerminal *terminal = nullptr)
{
    sync_display();
    if (applications_installed)
        settled_launches(record_file);
    if (terminal != nullptr)
        terminal->settled_runs();
    sync_display();
}

// ---- Observed effects ----------------------------------------------------------------------

const Strings names{"a.txt", "b.txt", "c.txt"};

// Writes just the files that are missing, so after a test has trashed b.txt and c.txt it brings
// back those two and leaves a.txt untouched.
void fill(const TempDir &tree)
{
    for (const auto &name : names)
        if (!exists(tree / name))
            tree.file(name, "text of " + name + "\n");
}

// Of a.txt, b.txt and c.txt, those still in the folder.
Strings present(const TempDir &tree)
{
    Strings left;
    for (const auto &name : names)
        if (exists(tree / name))
            left.push_back(name);
    return left;
}

// Takes a trashed file out of the trash again, so that the next one keeps its name.
void empty_from_trash(const std::string &name)
{
    // A trashed file has two parts, its content under files/ and a record of where it came from
    // under info/; both have to go. Missing ones are ignored, so this can be called whether or not
    // anything was trashed.
    std::string trash = std::string(g_get_user_data_dir()) + "/Trash";
    g_remove((trash + "/files/" + name).c_str());
    g_remove((trash + "/info/" + name + ".trashinfo").c_str());
}

bool in_trash(const std::string &name)
{
    // Looks into the home trash only. A file from another device goes elsewhere, which is why the
    // shortcut test asks same_device() first.
    return exists(std::string(g_get_user_data_dir()) + "/Trash/files/" + name);
}

bool same_device(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    // False also when either path cannot be examined.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// A path or URI as the tables name it: relative to the tree, "." for the tree itself.
std::string in_tree(const TempDir &tree, const std::string &path_or_uri)
{
    std::string path = path_or_uri;
    if (path.find("://") != std::string::npos) {
        g_autoptr(GFile) file = g_file_new_for_uri(path.c_str());
        g_autofree char *local = g_file_get_path(file);
        if (local == nullptr)
            return path;
        path = local;
    }
    if (path == tree.path)
        return ".";
    // The slash belongs to the comparison: without it, /tmp/tree2/x would pass for something
    // inside /tmp/tree.
    if (path.rfind(tree.path + "/", 0) == 0)
        return path.substr(tree.path.size() + 1);
    return path;
}

std::string joined(const Strings &parts)
{
    std::string line;
    for (const auto &part : parts)
        line += (line.empty() ? "" : " ") + part;
    return line;
}

// The desktop clipboard in one line. While the probe still owns it: "untouched", or
// what was asked of it, "files asked" or "text asked"; once taken over, what the new
// owner offers: "copy b.txt c.txt", "cut …" or "text b".
std::string clipboard_effect(const TempDir &tree)
{
    // As long as the probe owns the clipboard it must not be read back here, since reading would
    // itself count as a request and change the answer. So this case is settled from the probe's
    // notes alone.
    if (!clip_probe.cleared) {
        if (clip_probe.requests.empty())
            return "untouched";
        if (clip_probe.requests == Strings{copied_files})
            return "files asked";
        // Any number of requests is accepted as long as none of them was for files, because a text
        // paste may ask for more than one target.
        if (std::count(clip_probe.requests.begin(), clip_probe.requests.end(), copied_files) == 0)
            return "text asked";
        return "asked for " + joined(clip_probe.requests);
    }
    // The probe has lost the clipboard, so someone has copied or cut. An offer without the files
    // format was made by a text field, and then the text itself is reported.
    Strings offer = clipboard_files();
    if (offer.empty())
        return "text " + clipboard_text();
    // Starts at 1 because the first line is the operation, "copy" or "cut", and not a URI.
    for (size_t i = 1; i < offer.size(); i++)
        offer[i] = in_tree(tree, offer[i]);
    return joined(offer);
}

// Each dialog the watch answered, by what it was there for: the file of an app
// chooser, a message's text, or else the texts of its entries.
Strings dialog_effects(const DialogWatch &dialogs, const TempDir &tree)
{
    // A message that shows this name is reported as "(the folder shown)", since a temporary folder
    // is called something else on each run.
    g_autofree char *folder_name = g_path_get_basename(tree.path.c_str());
    Strings seen;
    for (const auto &s : dialogs.answered()) {
        std::string line;
        if (s.type == "GtkAppChooserDialog") {
            line = "Open With " + (s.file != nullptr ? in_tree(tree, uri_of(s.file)) : "nothing");
        } else if (s.type == "GtkMessageDialog") {
            line = "message " + (s.text == folder_name ? "(the folder shown)" : s.text);
        } else {
            line = "entries";
            for (const auto &entry : s.entries)
                line += " \"" + entry + "\"";
        }
        // Only the unusual is written down. An expected "message b.txt" therefore also states that
        // the dialog belonged to the window and has been destroyed since; otherwise a remark is
        // added and the comparison fails.
        if (!s.transient_for_window)
            line += " (not over the window)";
        if (!dialog_gone(s.id))
            line += " (still open)";
        seen.push_back(line);
    }
    return seen;
}

std::string print(const Strings &list)
{
    std::string text = "{";
    for (size_t i = 0; i < list.size(); i++)
        text += (i > 0 ? ", \"" : "\"") + list[i] + "\"";
    return text + "}";
}

std::string print(const std::optional<std::string> &value)
{
    return value ? "\"" + *value + "\"" : "(not looked at)";
}

// Waits until `observe` gives `want` (or gives up), then until whatever should
// not come would have come (`settled`), and compares once.
template <typename Effects, typename Observe>
void expect_effects(const Effects &want, Observe observe, const std::function<void()> &settled)
{
    pump_until([&] { return observe() == want; }, 10000);
    settled();
    EXPECT_EQ(observe(), want);
}

// ---- Shortcuts -----------------------------------------------------------------------------

// Where a key press went: stopped at the window by a shortcut, or on to the focused widget.
enum class Route { Window, Entry, View, Elsewhere };
// The focus after the key; `WholeEntry` with all of the entry's text selected.
enum class Focus { View, Entry, WholeEntry, Elsewhere };

std::ostream &operator<<(std::ostream &out, Route route)
{
    // Indexed by the enumerator's value, so the texts must stay in the order of Route.
    const char *text[] = {"stopped at the window", "on to the entry", "on to the view",
                          "elsewhere"};
    return out << text[static_cast<int>(route)];
}

std::ostream &operator<<(std::ostream &out, Focus focus)
{
    // In the order of Focus, for the same reason.
    const char *text[] = {"the view", "the entry", "the entry, all selected", "elsewhere"};
    return out << text[static_cast<int>(focus)];
}

// What a key press did. An expectation leaves `entry` empty where the entry was
// not focused, and `entry` and `clipboard` where the key's editing is the entry's
// own business, no concern of the browser's; those are not looked at then.
struct KeyEffects {
    // The defaults describe a key that changed nothing: no zoom, an untouched clipboard, no
    // dialogs, all three files in place. The helpers below set only what a key does change, and
    // the rest is still compared.
    Route route;
    Focus focus;
    int zoom = 0;       // steps of the shown view's level
    int other_zoom = 0; // steps of the other view's level
    std::optional<std::string> entry{};   // the entry's text
    std::optional<std::string> clipboard = "untouched";
    Strings dialogs{};                    // see dialog_effects
    Strings left = names;                 // see present
    Strings trashed{};                    // of those gone, the ones in the trash
    std::optional<int> rows = 3;          // left out where files go: the view follows later
    bool same_folder = true;
    Strings errors{};
    // Compares all members, so an aspect that is not to be looked at has to be empty on both
    // sides; the test clears it in what it observed whenever the expectation has left it out.
    bool operator==(const KeyEffects &) const = default;
};

std::ostream &operator<<(std::ostream &out, const KeyEffects &e)
{
    out << "{route: " << e.route << ", focus: " << e.focus << ", zoom: " << e.zoom
        << ", other zoom: " << e.other_zoom << ", entry: " << print(e.entry)
        << ", clipboard: " << print(e.clipboard) << ", dialogs: " << print(e.dialogs)
        << ", left: " << print(e.left) << ", trashed: " << print(e.trashed) << ", rows: ";
    if (e.rows)
        out << *e.rows;
    else
        out << "(not looked at)";
    return out << ", same folder: " << e.same_folder << ", errors: " << print(e.errors) << "}";
}

// In the view, with b.txt and c.txt or nothing selected.
KeyEffects to_view()
{
    return {Route::View, Focus::View};
}

KeyEffects consumed()
{
    // A shortcut that was recognised but had nothing to act on: the key is stopped at the window
    // and nothing else changes.
    return {Route::Window, Focus::View};
}

KeyEffects focuses_entry()
{
    return {Route::Window, Focus::WholeEntry};
}

KeyEffects zooms(int steps)
{
    KeyEffects e = consumed();
    e.zoom = steps;
    return e;
}

KeyEffects clipboard(const char *line)
{
    KeyEffects e = consumed();
    e.clipboard = line;
    return e;
}

KeyEffects renames()
{
    KeyEffects e = consumed();
    // b.txt is the first of the two selected files. The watch cancels the dialog, so the files
    // keep their names and `left` stays at its default.
    e.dialogs = {"entries \"b.txt\""};
    return e;
}

// Without asking.
KeyEffects trashes()
{
    // No dialog is expected, since `dialogs` stays empty. The row count is not looked at, because
    // the listing catches up only some time after the files have gone.
    KeyEffects e = consumed();
    e.left = {"a.txt"};
    e.trashed = {"b.txt", "c.txt"};
    e.rows.reset();
    return e;
}

// In the entry holding "abcd" with "b" selected.
KeyEffects entry_zooms(int steps)
{
    // Zooming must leave the entry as it was. Focus::Entry, and not WholeEntry, also shows that
    // the selection was not widened from "b" to all of "abcd".
    KeyEffects e{Route::Window, Focus::Entry, steps};
    e.entry = "abcd";
    return e;
}

KeyEffects entry_focused()
{
    // Ctrl+L selects the entire text. Neither the text nor the clipboard is compared here, as both
    // optionals are empty.
    KeyEffects e{Route::Window, Focus::WholeEntry};
    e.clipboard.reset();
    return e;
}

KeyEffects entry_edits(const char *text, const char *clipboard)
{
    // The key has to pass the window and be handled by the entry, with `text` left in it
    // afterwards.
    KeyEffects e{Route::Entry, Focus::Entry};
    e.entry = text;
    e.clipboard = clipboard;
    return e;
}

KeyEffects entry_selects_all()
{
    KeyEffects e{Route::Entry, Focus::WholeEntry};
    e.entry = "abcd";
    return e;
}

KeyEffects entry_own()
{
    KeyEffects e{Route::Entry, Focus::Entry};
    e.clipboard.reset();
    return e;
}

// One key with its expected outcome in each of three situations. The test picks the column through
// a pointer to member.
struct KeyCase {
    const char *name;
    guint keyval;
    int state;
    KeyEffects selected;   // the view focused, b.txt and c.txt selected
    KeyEffects nothing;    // the view focused, nothing selected
    KeyEffects in_entry;   // the entry focused, b.txt and c.txt selected
};

// Plain ints, because combining enumerators with | yields an int in C++; the test casts the result
// back for press_key. GDK_MOD2_MASK is where X keyboards usually have Num Lock.
constexpr int ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK,
              numlock = GDK_MOD2_MASK;

const KeyCase key_cases[] = {
    {"Ctrl+l", GDK_KEY_l, ctrl, focuses_entry(), focuses_entry(), entry_focused()},
    // On most layouts "+" needs Shift; Ctrl is the only modifier looked at.
    {"Ctrl+plus", GDK_KEY_plus, ctrl | shift, zooms(+1), zooms(+1), entry_zooms(+1)},
    {"Ctrl+equal", GDK_KEY_equal, ctrl, zooms(+1), zooms(+1), entry_zooms(+1)},
    {"Ctrl+KP_Add", GDK_KEY_KP_Add, ctrl, zooms(+1), zooms(+1), entry_zooms(+1)},
    {"Ctrl+minus", GDK_KEY_minus, ctrl, zooms(-1), zooms(-1), entry_zooms(-1)},
    {"Ctrl+KP_Subtract", GDK_KEY_KP_Subtract, ctrl, zooms(-1), zooms(-1), entry_zooms(-1)},
    {"Ctrl+c", GDK_KEY_c, ctrl, clipboard("copy b.txt c.txt"), consumed(),
     entry_edits("abcd", "text b")},
    {"Ctrl+Alt+c", GDK_KEY_c, ctrl | alt, clipboard("copy b.txt c.txt"), consumed(), entry_own()},
    {"Ctrl+x", GDK_KEY_x, ctrl, clipboard("cut b.txt c.txt"), consumed(),
     entry_edits("acd", "text b")},
    // Asked for text only, never for files.
    {"Ctrl+v", GDK_KEY_v, ctrl, clipboard("files asked"), clipboard("files asked"),
     entry_edits("apasted textcd", "text asked")},
    {"Ctrl+F2", GDK_KEY_F2, ctrl, renames(), consumed(), entry_edits("abcd", "untouched")},
    {"F2", GDK_KEY_F2, 0, renames(), consumed(), entry_edits("abcd", "untouched")},
    {"Shift+F2", GDK_KEY_F2, shift, renames(), consumed(), entry_edits("abcd", "untouched")},
    {"Alt+F2", GDK_KEY_F2, alt, renames(), consumed(), entry_edits("abcd", "untouched")},
    {"Delete", GDK_KEY_Delete, 0, trashes(), consumed(), entry_edits("acd", "untouched")},
    {"Delete with Num Lock on", GDK_KEY_Delete, numlock, trashes(), consumed(),
     entry_edits("acd", "untouched")},
    {"KP_Delete", GDK_KEY_KP_Delete, 0, trashes(), consumed(), entry_edits("acd", "untouched")},
    {"Shift+Delete", GDK_KEY_Delete, shift, to_view(), to_view(), entry_own()},
    {"Alt+Delete", GDK_KEY_Delete, alt, to_view(), to_view(), entry_own()},
    {"Ctrl+Delete", GDK_KEY_Delete, ctrl, to_view(), to_view(), entry_own()},
    {"Ctrl+Shift+C", GDK_KEY_C, ctrl | shift, to_view(), to_view(), entry_own()},
    {"Ctrl+Shift+L", GDK_KEY_L, ctrl | shift, to_view(), to_view(), entry_own()},
    // The entry's own editing keys, which no shortcut of the window takes from it.
    {"Ctrl+a", GDK_KEY_a, ctrl, to_view(), to_view(), entry_selects_all()},
    {"Home", GDK_KEY_Home, 0, to_view(), to_view(), entry_edits("abcd", "untouched")},
    {"End", GDK_KEY_End, 0, to_view(), to_view(), entry_edits("abcd", "untouched")},
    {"BackSpace", GDK_KEY_BackSpace, 0, to_view(), to_view(), entry_edits("acd", "untouched")},
};

gint32 &shown_zoom()
{
    return shown_view() == "grid" ? b.grid_zoom : b.list_zoom;
}

gint32 &other_zoom()
{
    // The level of the view that is not shown, compared to prove that zooming leaves it alone.
    return shown_view() == "grid" ? b.list_zoom : b.grid_zoom;
}

// Brings the shown view to the middle zoom level, where both directions show.
void middle_zoom()
{
    // Goes one step at a time towards level 2, for example 4, 3, 2. The loop relies on each
    // zoom_view call moving the level; both directions must therefore be possible from where it
    // starts.
    while (shown_zoom() != 2)
        zoom_view(shown_zoom() < 2 ? +1 : -1);
}

// By the key as it reached the window, which a layout group may have made another letter.
Route route_of(const KeyProbe &p)
{
    if (p.window.size() != 1)
        return Route::Elsewhere;
    const std::string &key = p.window.front();
    if (p.unhandled.empty() && p.entry.empty() && p.view.empty())
        return Route::Window;
    if (p.entry == Strings{key} && p.view.empty())
        return Route::Entry;
    if (p.view == Strings{key} && p.entry.empty())
        return Route::View;
    return Route::Elsewhere;
}

Focus focus_now()
{
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(b.window));
    if (focus == shown_widget())
        return Focus::View;
    if (focus != GTK_WIDGET(b.location_entry))
        return Focus::Elsewhere;
    int start = -1, end = -1;
    // Counted in characters and not bytes, since that is how GtkEditable counts selection
    // positions. An empty entry never counts as wholly selected.
    int length = static_cast<int>(g_utf8_strlen(gtk_entry_get_text(b.location_entry), -1));
    bool all = gtk_editable_get_selection_bounds(GTK_EDITABLE(b.location_entry), &start, &end) &&
               length > 0 && start == 0 && end == length;
    return all ? Focus::WholeEntry : Focus::Entry;
}

// Every key of the table, pressed by `press`, with the view or the entry focused.
void press_every_shortcut(const std::function<void(const KeyCase &)> &press)
{
    const struct {
        const char *name;
        KeyEffects KeyCase::*want;
    } places[] = {
        {"view focused, b.txt and c.txt selected", &KeyCase::selected},
        {"entry focused, b.txt and c.txt selected", &KeyCase::in_entry},
        {"view focused, nothing selected", &KeyCase::nothing},
    };
    TempDir tree;
    fill(tree);
    // A folder on another device trashes into a trash folder of its own.
    bool home_trash = same_device(tree.path, g_get_user_data_dir());
    ASSERT_TRUE(load_and_wait(tree.path, 3));
    for (const auto &place : places) {
        bool in_entry = place.want == &KeyCase::in_entry;
        for (const KeyCase &key : key_cases) {
            SCOPED_TRACE(std::string(key.name) + ", " + place.name);
            const KeyEffects &want = key.*place.want;
            // Trashing cases need their files back.
            if (present(tree) != names || row_count() != 3) {
                fill(tree);
                ASSERT_TRUE(load_and_wait(tree.path, 3, FALSE));
            }
            DialogWatch dialogs;
            own_clipboard();
            middle_zoom();
            gint32 zoom = shown_zoom(), other = other_zoom();
            select_rows(place.want != &KeyCase::nothing ? std::vector<int>{1, 2}
                                                        : std::vector<int>{});
            if (in_entry) {
                gtk_widget_grab_focus(GTK_WIDGET(b.location_entry));
                gtk_entry_set_text(b.location_entry, "abcd");
                // "b" selected alone, so deletion and clipboard keys show.
                gtk_editable_select_region(GTK_EDITABLE(b.location_entry), 1, 2);
            } else {
                gtk_widget_grab_focus(shown_widget());
            }
            key_probe = KeyProbe{};

            press(key);
            Route route = route_of(key_probe);
            Focus focus = focus_now();
            EXPECT_TRUE(transfers_done());

            expect_effects(
                want,
                [&] {
                    KeyEffects seen{route, focus, shown_zoom() - zoom, other_zoom() - other};
                    if (want.entry)
                        seen.entry = gtk_entry_get_text(b.location_entry);
                    if (want.clipboard)
                        seen.clipboard = clipboard_effect(tree);
                    else
                        seen.clipboard.reset();
                    seen.dialogs = dialog_effects(dialogs, tree);
                    seen.left = present(tree);
                    for (const auto &name : names)
                        if (!exists(tree / name) && (!home_trash || in_trash(name)))
                            seen.trashed.push_back(name);
                    if (want.rows)
                        seen.rows = row_count();
                    else
                        seen.rows.reset();
                    seen.same_folder = showing(tree.path);
                    seen.errors = error_texts();
                    return seen;
                },
                [] { sync_display(); });
            empty_from_trash("b.txt");
            empty_from_trash("c.txt");
        }
    }
}

TEST_P(InEachView, EveryShortcutWithTheViewOrTheEntryFocused)
{
    press_every_shortcut(
        [](const KeyCase &key) { press_key(key.keyval, static_cast<GdkModifierType>(key.state)); });
}

// The same keys from the keyboard, through the X server. The window's keys go
// by the key pressed, as GTK matches accelerators, so they do the same with a
// Russian group active, where the letter keys give Cyrillic letters.
TEST_P(InEachView, EveryShortcutFromTheKeyboardInEitherLayout)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "layouts ru,us with ru active" : "layout us");
        std::optional<RussianGroup> layouts;
        if (russian) {
            layouts.emplace();
            ASSERT_TRUE(layouts->ready)
                << "setxkbmap (x11-xkb-utils, tools/setup.sh) gave no Russian group";
        }
        press_every_shortcut([&](const KeyCase &key) {
            // A dialog gone leaves the display's focus nowhere.
            gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(b.window)), GDK_CURRENT_TIME);
            ASSERT_TRUE(pump_until([] { return gtk_window_is_active(GTK_WINDOW(b.window)); }));
            type_key(key.keyval, static_cast<GdkModifierType>(key.state), russian ? 1 : 0);
            if (russian && g_unichar_isalpha(gdk_keyval_to_unicode(key.keyval))) {
                EXPECT_NE(key_probe.window, Strings{gdk_keyval_name(key.keyval)})
                    << "the key did not arrive as a Russian letter";
            }
        });
    }
}

// ---- Context menus -------------------------------------------------------------------------

struct ClickCase {
    // `before` and `after` are the selected rows around the click, and `row` is where it lands.
    const char *name;
    std::vector<int> before;
    int row; // -1: empty space
    std::vector<int> after;
    const Strings *menu;
};

TEST_P(InEachView, RightClickSelectsAndShowsTheMenuOfItsKind)
{
    TempDir tree;
    // Row order by name: files first, then the folder that can be bookmarked.
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        tree.file(name, "x");
    tree.folder("e-folder");
    const ClickCase cases[] = {
        {"unselected item, nothing selected", {}, 1, {1}, &item_menu},
        {"unselected item beside a selection", {0, 2}, 3, {3}, &item_menu},
        {"member of a multiple selection", {0, 2, 3}, 2, {0, 2, 3}, &item_menu},
        {"the only selected item", {1}, 1, {1}, &item_menu},
        {"unpinned folder", {0, 1}, 4, {4}, &item_menu_with_bookmark},
        {"folder in a multiple selection", {1, 4}, 4, {1, 4}, &item_menu_with_bookmark},
        {"empty space with a selection", {0, 1, 2}, -1, {}, &empty_menu},
        {"empty space, nothing selected", {}, -1, {}, &empty_menu},
    };

    ASSERT_TRUE(load_and_wait(tree.path, 5));
    ASSERT_EQ(row_of("e-folder"), 4);
    for (const ClickCase &c : cases) {
        SCOPED_TRACE(c.name);
        select_rows(c.before);
        // The shot before shows the selection, and no trace of the last case's menu.
        sync_display();
        ASSERT_TRUE(wait_frame(shown_widget()));
        button_presses_past_context = 0;
        GdkPixbuf *before = screenshot();
        GtkMenu *menu = right_click(c.row);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(button_presses_past_context, 0);
        MenuWatch watch(menu);
        EXPECT_EQ(selected_rows(), c.after);
        EXPECT_EQ(menu_labels(menu), *c.menu);
        EXPECT_EQ(shown_menus().size(), 1);

        // The menu is on screen, over the window, and drawn.
        GtkWidget *popup = gtk_widget_get_toplevel(GTK_WIDGET(menu));
        EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(menu)));
        GdkRectangle menu_area = frame_of(popup), window_area = frame_of(GTK_WIDGET(b.window));
        GdkRectangle overlap;
        EXPECT_TRUE(gdk_rectangle_intersect(&menu_area, &window_area, &overlap));
        EXPECT_GE(menu_area.height, 4 * 20);
        GdkPixbuf *after = nullptr;
        EXPECT_TRUE(pump_until(
            [&] {
                g_clear_object(&after);
                after = screenshot();
                return changed_pixels(before, after, menu_area) > menu_area.width * 4;
            },
            3000));
        std::string kind = c.menu == &empty_menu ? "empty" : "item";
        if (std::string(c.name) == "unselected item beside a selection" ||
            std::string(c.name) == "unpinned folder" ||
            std::string(c.name) == "empty space with a selection")
            save_screenshot(after, "context-" + GetParam() + "-" + kind +
                                       (c.menu == &item_menu_with_bookmark ? "-bookmark" : ""));
        g_clear_object(&before);
        g_clear_object(&after);

        // Dismissed, it goes away for good.
        gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
        EXPECT_TRUE(pump_until([&] { return watch.destroyed; }, 2000));
        EXPECT_EQ(shown_menu(), nullptr);
    }
}

// Each item of a menu as "label: key", the key as its accelerator label shows it.
Strings shown_keys(GtkMenuShell *menu)
{
    Strings shown;
    g_autoptr(GList) items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l != nullptr; l = l->next) {
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
        if (!GTK_IS_ACCEL_LABEL(child))
            continue;
        guint key = 0;
        GdkModifierType modifiers{};
        gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &modifiers);
        g_autofree char *text = key != 0 ? gtk_accelerator_get_label(key, modifiers) : nullptr;
        shown.push_back(std::string(gtk_label_get_text(GTK_LABEL(child))) + ": " +
                        (text != nullptr ? text : ""));
    }
    return shown;
}

TEST_P(InEachView, MenusShowTheKeysOfTheirCommands)
{
    TempDir tree;
    tree.file("a.txt", "x");
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    const Strings on_item = {"Open: ",       "Open With…: ",      "Cut: Ctrl+X",
                             "Copy: Ctrl+C", "Rename…: F2",       "Move to Trash: Delete",
                             "Properties: ", "Open in Terminal: "};
    const Strings on_space = {"New Folder…: ", "Paste: Ctrl+V",
                              "Properties: ", "Open in Terminal: "};
    const Strings in_window = {"Grid View: ",   "List View: ",  "New Folder…: ",
                               "Paste: Ctrl+V", "Properties: ", "Open in Terminal: "};
    for (auto [row, want] : {std::pair{0, &on_item}, std::pair{-1, &on_space}}) {
        SCOPED_TRACE(row < 0 ? "on empty space" : "on an item");
        GtkMenu *menu = right_click(row);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(shown_keys(GTK_MENU_SHELL(menu)), *want);
        EXPECT_TRUE(dismiss(menu));
    }
    EXPECT_EQ(shown_keys(window_menu()), in_window);
}

// A menu dismissed the ways a user dismisses it goes away for good.
TEST_P(InEachView, DismissedMenusAreDestroyed)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    TempDir tree;
    tree.file("a.txt", "x");
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    for (const char *way : {"Escape", "click outside"}) {
        SCOPED_TRACE(way);
        GtkMenu *menu = right_click(0);
        ASSERT_NE(menu, nullptr);
        MenuWatch watch(menu);
        // The menu has grabbed the keyboard and the pointer, so xdotool's events go to it.
        GdkDisplay *display = gdk_display_get_default();
        EXPECT_TRUE(pump_until(
            [&] {
                return gdk_display_device_is_grabbed(display, gdk_seat_get_pointer(seat())) &&
                       gdk_display_device_is_grabbed(display, gdk_seat_get_keyboard(seat()));
            },
            3000));
        if (std::string(way) == "Escape") {
            EXPECT_TRUE(xdotool({"key", "Escape"}));
        } else {
            GdkWindow *root = gdk_get_default_root_window();
            EXPECT_TRUE(xdotool({"mousemove", std::to_string(gdk_window_get_width(root) - 5),
                                 std::to_string(gdk_window_get_height(root) - 5), "click", "1"}));
        }
        EXPECT_TRUE(pump_until([&] { return watch.destroyed; }, 3000));
        EXPECT_EQ(shown_menu(), nullptr);
        close_menus();
    }
}

TEST_P(InEachView, OnlySingleRightPressesOpenTheMenu)
{
    TempDir tree;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        tree.file(name, "x");
    struct {
        const char *name;
        Press press;
    } presses[] = {
        {"double press of button 3", {GDK_2BUTTON_PRESS, 3}},
        {"triple press of button 3", {GDK_3BUTTON_PRESS, 3}},
        {"press of button 1", {GDK_BUTTON_PRESS, 1}},
        {"press of button 2", {GDK_BUTTON_PRESS, 2}},
    };
    ASSERT_TRUE(load_and_wait(tree.path, 3));
    for (const auto &p : presses) {
        SCOPED_TRACE(p.name);
        select_rows({0, 1});
        int x = 0, y = 0;
        ASSERT_TRUE(pump_until([&] { return row_point(2, &x, &y); }));
        button_presses_past_context = 0;
        view_press(x, y, p.press, p.press.type == GDK_BUTTON_PRESS);
        // A menu would be on screen by the time the X server has answered.
        sync_display();
        // The view had the press: the menu stays closed.
        EXPECT_EQ(button_presses_past_context, 1);
        EXPECT_EQ(shown_menu(), nullptr);
        if (p.press.button == 1) {
            // The view's own click handling chose the item under the pointer.
            EXPECT_EQ(selected_rows(), std::vector<int>{2});
        } else if (p.press.button == 3) {
            EXPECT_EQ(selected_rows(), (std::vector<int>{0, 1}));
        }
        close_menus();
    }
}

// A press on the last pixel row of a list row, at a fraction past it, still belongs
// to that row: the position is truncated, not rounded.
TEST_F(Commands, RightClickPositionIsTruncatedTowardZero)
{
    TempDir tree;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        tree.file(name, "x");
    choose_view("list");
    ASSERT_TRUE(load_and_wait(tree.path, 3));
    int x = 0, y = 0;
    ASSERT_TRUE(pump_until([&] { return row_point(0, &x, &y); }));
    g_autoptr(GtkTreePath) first = gtk_tree_path_new_from_indices(0, -1);
    GdkRectangle r;
    ASSERT_TRUE(file_grid_get_item_rect(b.list_view, first, &r));
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        select_rows({2});
        // view_press() adds 0.75 to each coordinate.
        EXPECT_TRUE(view_press(x, r.y + r.height - 1 + row));
        GtkMenu *menu = nullptr;
        ASSERT_TRUE(pump_until([&] { return (menu = shown_menu()) != nullptr; }, 3000));
        EXPECT_EQ(selected_rows(), std::vector<int>{row});
        close_menus();
    }
}

// Real right-clicks from the display server, the views scrolled half-way down: the
// item the user sees under the pointer is the one selected.
TEST_P(InEachView, RightClickInAScrolledViewTakesTheItemUnderThePointer)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    TempDir tree;
    for (int i = 0; i < 300; i++) {
        g_autofree char *name = g_strdup_printf("file-%03d.txt", i);
        tree.file(name, "x");
    }
    ASSERT_TRUE(load_and_wait(tree.path, 300));
    GtkWidget *view = shown_widget();
    GtkAdjustment *vadj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
    ASSERT_TRUE(pump_until(
        [&] { return gtk_adjustment_get_upper(vadj) > 2 * gtk_adjustment_get_page_size(vadj); }));
    double middle =
        std::floor((gtk_adjustment_get_upper(vadj) - gtk_adjustment_get_page_size(vadj)) / 2);
    ASSERT_GT(middle, 100.0);
    // Drawn scrolled: what xdotool clicks on is what the user would see there. The
    // list may still owe the scroll to the cursor that the listing's end placed on
    // the first row, and pay it after this one: scroll again until a frame keeps it.
    ASSERT_TRUE(pump_until([&] {
        if (gtk_adjustment_get_value(vadj) != middle)
            gtk_adjustment_set_value(vadj, middle);
        return wait_frame(view) && gtk_adjustment_get_value(vadj) == middle;
    }));
    select_rows({});

    // An item in the middle of what is on screen, and its centre on the screen.
    GtkTreePath *start = nullptr, *end = nullptr;
    FileGrid *shown = FILE_GRID(view);
    ASSERT_TRUE(file_grid_get_visible_range(shown, &start, &end));
    int row = (gtk_tree_path_get_indices(start)[0] + gtk_tree_path_get_indices(end)[0]) / 2;
    gtk_tree_path_free(start);
    gtk_tree_path_free(end);
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row, -1);
    int wx = 0, wy = 0;
    GdkRectangle r;
    ASSERT_TRUE(file_grid_get_item_rect(shown, path, &r));
    wx = GetParam() == "grid" ? r.x + r.width / 2 : r.x + 30;
    wy = r.y + r.height / 2;
    GdkPoint at = screen_point(view, wx, wy);
    EXPECT_TRUE(xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "3"}));
    GtkMenu *menu = nullptr;
    ASSERT_TRUE(pump_until([&] { return (menu = shown_menu()) != nullptr; }, 3000));
    EXPECT_EQ(selected_rows(), std::vector<int>{row});
    EXPECT_EQ(menu_labels(menu), item_menu);
    close_menus();
    gtk_adjustment_set_value(vadj, 0);
}

TEST_P(InEachView, AddBookmarkOnlyForFoldersThatCanBePinned)
{
    TempDir tree;
    tree.file("a-file.txt", "x");
    tree.folder("b-folder");
    tree.folder("c-folder");
    tree.link("d-link-to-folder", tree / "c-folder");
    tree.link("e-link-to-file", tree / "a-file.txt");

    ASSERT_TRUE(load_and_wait(tree.path, 5));
    struct {
        const char *name;
        bool offered;
    } rows[] = {{"a-file.txt", false},
                {"c-folder", true},
                {"d-link-to-folder", true},
                {"e-link-to-file", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        GtkMenu *menu = right_click(row_of(row.name));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu_labels(menu), row.offered ? item_menu_with_bookmark : item_menu);
        if (GtkMenuItem *item = menu_item(menu, "Add Bookmark")) {
            // The item keeps its own reference to the folder under the pointer.
            auto *folder = G_FILE(g_object_get_data(G_OBJECT(item), "folder"));
            ASSERT_NE(folder, nullptr);
            g_autoptr(GFile) want = g_file_new_for_path((tree / row.name).c_str());
            EXPECT_TRUE(g_file_equal(folder, want));
        }
        EXPECT_TRUE(dismiss(menu));
    }

    // Chosen, it pins the folder under the pointer; pinned, the folder is not offered again.
    SCOPED_TRACE("b-folder pinned from the menu");
    std::string uri = uri_of(tree / "b-folder");
    auto pinned = [&] {
        for (guint i = 0; i < b.pins->len; i++)
            if (uri == static_cast<const char *>(g_ptr_array_index(b.pins, i)))
                return true;
        return false;
    };
    ASSERT_FALSE(pinned());
    select_rows({0});
    GtkMenu *menu = right_click(row_of("b-folder"));
    ASSERT_NE(menu, nullptr);
    MenuWatch watch(menu);
    choose(menu, "Add Bookmark");
    EXPECT_TRUE(pump_until([&] { return watch.destroyed; }, 2000));
    EXPECT_TRUE(pinned());
    menu = right_click(row_of("b-folder"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu_labels(menu), item_menu);
    EXPECT_TRUE(dismiss(menu));
}

TEST_F(Commands, AddBookmarkNeverForTheHomeFolder)
{
    g_autofree char *parent = g_path_get_dirname(g_get_home_dir());
    g_autofree char *home_name = g_path_get_basename(g_get_home_dir());
    // The home folder is viewed from its parent, whose other contents are unknown, so the test
    // waits for the name and not for a number of rows.
    ASSERT_TRUE(load_until_listed(parent, home_name));
    GtkMenu *menu = right_click(row_of(home_name));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu_labels(menu), item_menu);
    gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
}

// Listing the trash needs the desktop's virtual file system.
bool trash_listable()
{
    g_autoptr(GFile) trash = g_file_new_for_uri("trash:///");
    g_autoptr(GFileEnumerator) e =
        g_file_enumerate_children(trash, "standard::name", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    return e != nullptr;
}

TEST_P(InEachView, InTheTrashNoBookmarkAndNoTerminal)
{
    if (!trash_listable())
        GTEST_SKIP() << "trash:/// cannot be listed here";
    FakeTerminal terminal;
    TempDir tree;
    tree.folder("korvane-trashed-folder");
    g_autoptr(GFile) folder = g_file_new_for_path((tree / "korvane-trashed-folder").c_str());
    ASSERT_TRUE(g_file_trash(folder, nullptr, nullptr));
    g_autoptr(GFile) trash = g_file_new_for_uri("trash:///");
    ListingWatch listing;
    load(trash, TRUE);
    ASSERT_TRUE(listing.wait());
    int row = -1;
    // Whole and settled, so that no row arriving later moves the one found.
    ASSERT_TRUE(pump_until([&] {
        auto listed = listed_names();
        for (size_t i = 0; i < listed.size(); i++)
            if (listed[i].find("korvane-trashed-folder") != std::string::npos)
                row = static_cast<int>(i);
        return listing_settled() && row >= 0;
    }));

    GtkMenu *menu = right_click(row);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu_labels(menu), item_menu);
    // The folder in the trash is selected, yet has no local path.
    choose(menu, "Open in Terminal");
    EXPECT_TRUE(pump_until([] { return !error_dialogs().empty(); }, 3000));
    EXPECT_EQ(error_texts(), Strings{"Open in Terminal is available for local folders."});
    close_error_dialogs();
    select_rows({});
    action(nullptr, GINT_TO_POINTER(ACTION_TERMINAL));
    EXPECT_EQ(error_texts(), Strings{"Open in Terminal is available for local folders."});
    close_error_dialogs();
    EXPECT_EQ(terminal.settled_runs().size(), 0u);
}

// ---- Each menu item carries its command ----------------------------------------------------

// What a menu item did, each list in the words of its own helper.
struct ItemEffects {
    // As in KeyEffects, the defaults describe a command without effect, and each case names just
    // what its command changes.
    Strings launched{};               // "<application> <file>"
    std::string clipboard = "untouched"; // see clipboard_effect
    Strings dialogs{};                // see dialog_effects
    Strings terminals{};              // "<argv> in <folder>"
    Strings left = names;             // see present
    bool same_folder = true;
    Strings errors{};
    bool operator==(const ItemEffects &) const = default;
};

std::ostream &operator<<(std::ostream &out, const ItemEffects &e)
{
    return out << "{launched: " << print(e.launched) << ", clipboard: \"" << e.clipboard
               << "\", dialogs: " << print(e.dialogs) << ", terminals: " << print(e.terminals)
               << ", left: " << print(e.left) << ", same folder: " << e.same_folder
               << ", errors: " << print(e.errors) << "}";
}

// The same label can stand in the table twice, as "Properties" does, because its effect depends on
// where the click was made.
struct ItemCase {
    const char *label;
    bool on_item; // else on empty space
    ItemEffects effects;
};

TEST_P(InEachView, EachMenuItemRunsItsCommandOnTheSelectionOfTheMoment)
{
    if (!applications_installed)
        GTEST_SKIP() << "needs the session of tests/headless.sh";
    FakeTerminal terminal;
    TempDir tree;
    // b.txt and c.txt selected; Open, Open With and Rename take the first of them.
    const ItemCase items[] = {
        {"Open", true, {.launched = {"default b.txt"}}},
        {"Open With\u2026", true, {.dialogs = {"Open With b.txt"}}},
        {"Cut", true, {.clipboard = "cut b.txt c.txt"}},
        {"Copy", true, {.clipboard = "copy b.txt c.txt"}},
        {"Rename\u2026", true, {.dialogs = {"entries \"b.txt\""}}},
        {"Properties", true, {.dialogs = {"message b.txt"}}},
        {"Open in Terminal", true, {.terminals = {"x-terminal-emulator in ."}}},
        {"Move to Trash", true, {.left = {"a.txt"}}},
        {"New Folder\u2026", false, {.dialogs = {"entries \"\""}}},
        {"Paste", false, {.clipboard = "files asked"}},
        {"Properties", false, {.dialogs = {"message (the folder shown)"}}},
        {"Open in Terminal", false, {.terminals = {"x-terminal-emulator in ."}}},
    };
    for (const ItemCase &item : items) {
        SCOPED_TRACE(std::string(item.label) + (item.on_item ? " on an item" : " on empty space"));
        fill(tree);
        ASSERT_TRUE(load_and_wait(tree.path, 3));
        g_remove(record_file.c_str());
        remove_tree(terminal.records.path);
        g_mkdir(terminal.records.path.c_str(), 0700);
        own_clipboard();
        DialogWatch dialogs;

        // Right-clicked on the last of two selected files.
        select_rows({1, 2});
        GtkMenu *menu = right_click(item.on_item ? 2 : -1);
        ASSERT_NE(menu, nullptr);
        MenuWatch watch(menu);
        ASSERT_EQ(selected_rows().size(), item.on_item ? 2u : 0u);
        choose(menu, item.label);
        EXPECT_TRUE(pump_until([&] { return watch.destroyed; }, 3000));

        // Compared again once a second launch or run would have come.
        expect_effects(
            item.effects,
            [&] {
                ItemEffects seen;
                for (const auto &launch : launches()) {
                    Strings line{launch.at(0)};
                    for (size_t i = 1; i < launch.size(); i++)
                        line.push_back(in_tree(tree, launch[i]));
                    seen.launched.push_back(joined(line));
                }
                seen.clipboard = clipboard_effect(tree);
                seen.dialogs = dialog_effects(dialogs, tree);
                for (const auto &run : terminal_runs(terminal.records.path))
                    seen.terminals.push_back(joined(run.argv) + " in " + in_tree(tree, run.cwd));
                seen.left = present(tree);
                seen.same_folder = showing(tree.path);
                seen.errors = error_texts();
                return seen;
            },
            [&] { settle(&terminal); });
        EXPECT_TRUE(transfers_done());
    }
}

// ---- The dispatcher -------------------------------------------------------------------------

TEST_P(InEachView, WithNothingSelectedTheItemCommandsDoNothing)
{
    if (!applications_installed)
        GTEST_SKIP() << "needs the session of tests/headless.sh";
    FakeTerminal terminal;
    TempDir tree;
    tree.file("a.txt", "x");
    tree.folder("b-folder");
    const struct {
        const char *name;
        int code;
    } codes[] = {{"Open", ACTION_OPEN}, {"Open With", ACTION_OPEN_WITH}, {"Cut", ACTION_CUT},
                 {"Copy", ACTION_COPY}, {"Rename", ACTION_RENAME},       {"Move to Trash", ACTION_TRASH}};
    ASSERT_TRUE(load_and_wait(tree.path, 2));
    guint history = b.history->len;
    for (const auto &c : codes) {
        SCOPED_TRACE(c.name);
        DialogWatch dialogs;
        own_clipboard();
        select_rows({});
        action(nullptr, GINT_TO_POINTER(c.code));
        settle(&terminal);
        EXPECT_EQ(dialogs.seen.size(), 0u);
        EXPECT_EQ(open_dialogs(), Strings{});
        EXPECT_FALSE(clip_probe.cleared);
        EXPECT_EQ(clip_probe.requests, Strings{});
        EXPECT_EQ(launches(), std::vector<Strings>{});
        EXPECT_EQ(terminal_runs(terminal.records.path).size(), 0u);
        EXPECT_TRUE(showing(tree.path));
        EXPECT_EQ(b.history->len, history);
        EXPECT_TRUE(exists(tree / "a.txt"));
        EXPECT_TRUE(exists(tree / "b-folder"));
        EXPECT_EQ(row_count(), 2);
        EXPECT_EQ(error_texts(), Strings{});
    }
}

TEST_P(InEachView, OpenActsOnTheFirstSelectedEntryOnly)
{
    if (!applications_installed)
        GTEST_SKIP() << "needs the session of tests/headless.sh";
    TempDir tree;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        tree.file(name, "plain text\n");
    tree.folder("d-folder/inner");
    tree.file("d-folder/inside.txt", "x");
    tree.folder("e-folder");

    // Each set has files at both ends, or a folder at one end and files at the other.
    for (Strings selected : {Strings{"a.txt", "b.txt", "c.txt"}, Strings{"b.txt", "d-folder"},
                             Strings{"a.txt", "c.txt", "e-folder"}}) {
        ASSERT_TRUE(load_and_wait(tree.path, 5));
        g_remove(record_file.c_str());
        guint history = b.history->len;
        select_names(selected);
        Strings order = selected_in_view_order();
        ASSERT_EQ(order.size(), selected.size());
        SCOPED_TRACE("first selected " + order[0]);
        action(nullptr, GINT_TO_POINTER(ACTION_OPEN));
        if (g_str_has_suffix(order[0].c_str(), "-folder")) {
            EXPECT_TRUE(showing(tree / order[0]));
            EXPECT_TRUE(wait_rows(order[0] == "d-folder" ? 2 : 0));
            EXPECT_EQ(b.history->len, history + 1);
            EXPECT_EQ(settled_launches(record_file), std::vector<Strings>{});
        } else {
            EXPECT_EQ(wait_launches(record_file),
                      (std::vector<Strings>{{"default", uri_of(tree / order[0])}}));
            EXPECT_TRUE(showing(tree.path));
            EXPECT_EQ(b.history->len, history);
        }
    }
}

TEST_P(InEachView, OpenFollowsSymbolicLinks)
{
    if (!applications_installed)
        GTEST_SKIP() << "needs the session of tests/headless.sh";
    TempDir tree;
    tree.folder("real-folder");
    tree.file("real-folder/one", "1");
    tree.file("real-folder/two", "2");
    tree.file("real-file.txt", "plain text\n");
    tree.link("link-to-folder", tree / "real-folder");
    tree.link("link-to-file.txt", tree / "real-file.txt");
    tree.link("link-to-link", tree / "link-to-folder");

    for (const char *link : {"link-to-folder", "link-to-link"}) {
        SCOPED_TRACE(link);
        ASSERT_TRUE(load_and_wait(tree.path, 5));
        select_names({link});
        action(nullptr, GINT_TO_POINTER(ACTION_OPEN));
        // The folder is shown under the link's own path.
        EXPECT_TRUE(showing(tree / link));
        EXPECT_TRUE(wait_rows(2));
        EXPECT_EQ(listed_names(), (Strings{"one", "two"}));
    }
    SCOPED_TRACE("link-to-file.txt");
    ASSERT_TRUE(load_and_wait(tree.path, 5));
    g_remove(record_file.c_str());
    select_names({"link-to-file.txt"});
    action(nullptr, GINT_TO_POINTER(ACTION_OPEN));
    EXPECT_EQ(wait_launches(record_file),
              (std::vector<Strings>{{"default", uri_of(tree / "link-to-file.txt")}}));
    EXPECT_TRUE(showing(tree.path));
}

// ---- Open in Terminal -----------------------------------------------------------------------

TEST_P(InEachView, TerminalStartsInTheRightFolderWithNothingButItsName)
{
    FakeTerminal terminal;
    TempDir tree;
    // Every character a shell would act on; the substitutions would leave a marker.
    const std::string odd = "-n sp ace 'single' \"double\" $(touch marker-subst) `touch marker-tick`"
                            " ; touch marker-semi & \\ *\nsecond line";
    tree.file("a-file.txt", "x");
    tree.folder("b-folder");
    tree.folder(odd);
    tree.file(odd + "/inside.txt", "x");
    tree.folder("real-folder");
    tree.link("link-to-folder", tree / "real-folder");

    struct {
        const char *name;
        std::string shown;
        Strings selected;
        std::string cwd; // empty: the first selected in view order decides
    } cases[] = {
        {"a file selected", tree.path, {"a-file.txt"}, tree.path},
        {"a folder selected", tree.path, {"b-folder"}, tree / "b-folder"},
        {"a folder and a file", tree.path, {"b-folder", "a-file.txt"}, ""},
        {"a file and two folders", tree.path, {"a-file.txt", "b-folder", "real-folder"}, ""},
        {"nothing selected", tree.path, {}, tree.path},
        {"a link to a folder", tree.path, {"link-to-folder"}, tree / "real-folder"},
        {"the odd folder selected", tree.path, {odd}, tree / odd},
        {"in the odd folder, nothing selected", tree / odd, {}, tree / odd},
        {"in the odd folder, a file selected", tree / odd, {"inside.txt"}, tree / odd},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(terminal.records.path);
        g_mkdir(terminal.records.path.c_str(), 0700);
        ASSERT_TRUE(load_and_wait(c.shown, c.shown == tree.path ? 5 : 1));
        select_names(c.selected);
        std::string cwd = c.cwd;
        if (cwd.empty()) {
            Strings order = selected_in_view_order();
            cwd = order[0] == "a-file.txt" ? tree.path : tree / order[0];
        }
        action(nullptr, GINT_TO_POINTER(ACTION_TERMINAL));
        auto runs = terminal.wait_run();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].cwd, cwd);
        EXPECT_EQ(runs[0].argv, Strings{terminal_name});
        EXPECT_TRUE(showing(c.shown));
    }
    for (const char *marker : {"marker-subst", "marker-tick", "marker-semi"}) {
        EXPECT_FALSE(exists(tree / marker)) << marker;
        EXPECT_FALSE(exists(tree / (odd + "/" + marker))) << marker;
        EXPECT_FALSE(exists(tree / (std::string("b-folder/") + marker))) << marker;
    }
}

TEST_F(Commands, TerminalMissingFromThePathShowsGiosMessageOnce)
{
    TempDir tree;
    tree.folder("b-folder");
    TempDir empty_bin("empty-bin");
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    g_setenv("PATH", empty_bin.path.c_str(), TRUE);

    // What GIO says for the same spawn.
    char *argv[] = {const_cast<char *>(terminal_name), nullptr};
    g_autoptr(GError) error = nullptr;
    ASSERT_FALSE(g_spawn_async(tree.path.c_str(), argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                               nullptr, nullptr, &error));
    std::string message = error->message;

    for (Strings selected : {Strings{}, Strings{"b-folder"}}) {
        SCOPED_TRACE(selected.empty() ? "nothing selected" : "a folder selected");
        select_names(selected);
        action(nullptr, GINT_TO_POINTER(ACTION_TERMINAL));
        ASSERT_TRUE(pump_until([] { return !error_dialogs().empty(); }, 3000));
        // A second message would be shown by now.
        sync_display();
        EXPECT_EQ(error_texts(), Strings{message});
        close_error_dialogs();
        EXPECT_TRUE(showing(tree.path));
    }
}

// ---- Open With ------------------------------------------------------------------------------

// The app chooser's list and the row of `id` in it.
GtkTreeView *find_tree_view(GtkWidget *widget)
{
    // Returns the first tree view met in a depth-first walk, or null if there is none.
    if (GTK_IS_TREE_VIEW(widget))
        return GTK_TREE_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *l = children; l != nullptr; l = l->next)
        if (GtkTreeView *found = find_tree_view(GTK_WIDGET(l->data)))
            return found;
    return nullptr;
}

bool find_app_row(GtkTreeModel *model, GtkTreeIter *parent, const char *id, GtkTreeIter *found)
{
    // The model belongs to GTK and its column numbers are no public promise, so the column is
    // recognised by its type, an application info.
    int column = -1;
    for (int i = 0; i < gtk_tree_model_get_n_columns(model); i++)
        if (g_type_is_a(gtk_tree_model_get_column_type(model, i), G_TYPE_APP_INFO))
            column = i;
    if (column < 0)
        return false;
    // Searches this level in order and the children of each row before the next row; a null
    // `parent` starts at the top. `found` is written only on success and is good as long as the
    // model does not change.
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_iter_children(model, &iter, parent); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        g_autoptr(GAppInfo) app = nullptr;
        gtk_tree_model_get(model, &iter, column, &app, -1);
        // Rows without an application, such as headings, give null here and are passed over.
        if (app != nullptr && g_strcmp0(g_app_info_get_id(app), id) == 0) {
            *found = iter;
            return true;
        }
        if (find_app_row(model, &iter, id, found))
            return true;
    }
    return false;
}

// Selects the application `id` in the chooser; false while the list is not filled yet.
bool choose_application(GtkDialog *dialog, const char *id)
{
    GtkWidget *chooser = gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(dialog));
    // Lets the chooser list applications that are not recommended for the file's type as well, so
    // the wanted one can be found in any case.
    gtk_app_chooser_widget_set_show_all(GTK_APP_CHOOSER_WIDGET(chooser), TRUE);
    GtkTreeView *list = find_tree_view(chooser);
    if (list == nullptr || gtk_tree_view_get_model(list) == nullptr)
        return false;
    GtkTreeIter iter;
    if (!find_app_row(gtk_tree_view_get_model(list), nullptr, id, &iter))
        return false;
    gtk_tree_selection_select_iter(gtk_tree_view_get_selection(list), &iter);
    // Asks the chooser itself what is chosen now, since a row selected in the list is of use only
    // when the dialog has taken notice of it. False makes the watch try again on the next tick.
    g_autoptr(GAppInfo) chosen = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog));
    return chosen != nullptr && g_strcmp0(g_app_info_get_id(chosen), id) == 0;
}

// What GIO says when the broken application is launched on `file`.
std::string broken_launch_error(GFile *file)
{
    // Performs the launch that is bound to fail and returns its message. An empty string means
    // that the application is not known or did start; the caller refuses to go on with that.
    g_autoptr(GDesktopAppInfo) app = g_desktop_app_info_new(broken_id);
    if (app == nullptr)
        return "";
    // A list of one element on the stack, which needs no freeing; the file stays the caller's.
    GList files{file, nullptr, nullptr};
    g_autoptr(GError) error = nullptr;
    if (g_app_info_launch(G_APP_INFO(app), &files, nullptr, &error))
        return "";
    return error->message;
}

TEST_P(InEachView, OpenWithLaunchesTheChosenApplicationOnTheFirstFileOnly)
{
    if (!applications_installed)
        GTEST_SKIP() << "needs the session of tests/headless.sh";
    TempDir tree;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        tree.file(name, "plain text\n");
    // No application at all handles raw bytes, so the chooser has nothing to offer.
    tree.file("raw.korvane-unknown", std::string("\x00\x01\x02\xff\xfe\x00", 6));
    g_autoptr(GFile) some_file = g_file_new_for_path((tree / "a.txt").c_str());
    std::string broken_message = broken_launch_error(some_file);
    ASSERT_FALSE(broken_message.empty());

    enum class Answer { Chooser, Broken, Cancel, Close, NothingChosen };
    struct {
        const char *name;
        Answer answer;
    } cases[] = {{"the test application chosen", Answer::Chooser},
                 {"a broken application chosen", Answer::Broken},
                 {"cancelled", Answer::Cancel},
                 {"closed", Answer::Close},
                 {"OK on raw bytes, no application in the chooser", Answer::NothingChosen}};

    ASSERT_TRUE(load_and_wait(tree.path, 4));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_remove(record_file.c_str());
        DialogWatch dialogs;
        bool preselected = false;
        dialogs.answer = [&](GtkDialog *dialog, SeenDialog &) {
            switch (c.answer) {
            case Answer::Chooser:
            case Answer::Broken:
                if (!choose_application(dialog,
                                        c.answer == Answer::Chooser ? chooser_id : broken_id))
                    return false;
                gtk_dialog_response(dialog, GTK_RESPONSE_OK);
                return true;
            case Answer::Cancel:
                gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
                return true;
            case Answer::Close:
                gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
                return true;
            case Answer::NothingChosen: {
                // Once the chooser has filled its list.
                GtkWidget *chooser =
                    gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(dialog));
                GtkTreeView *list = chooser != nullptr ? find_tree_view(chooser) : nullptr;
                if (list == nullptr || gtk_tree_view_get_model(list) == nullptr)
                    return false;
                g_autoptr(GAppInfo) app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog));
                preselected = app != nullptr;
                gtk_dialog_response(dialog, preselected ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
                return true;
            }
            }
            return true;
        };
        select_names(c.answer == Answer::NothingChosen ? Strings{"raw.korvane-unknown"}
                                                       : Strings{"b.txt", "c.txt"});
        Strings order = selected_in_view_order();
        action(nullptr, GINT_TO_POINTER(ACTION_OPEN_WITH));

        auto seen = dialogs.answered();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].type, "GtkAppChooserDialog");
        EXPECT_TRUE(seen[0].modal);
        EXPECT_TRUE(seen[0].transient_for_window);
        ASSERT_NE(seen[0].file, nullptr);
        EXPECT_EQ(uri_of(seen[0].file), uri_of(tree / order[0]));
        // Gone as soon as the command returns, however it was answered.
        EXPECT_TRUE(dialog_gone(seen[0].id));

        if (c.answer == Answer::Chooser) {
            EXPECT_EQ(wait_launches(record_file),
                      (std::vector<Strings>{{"chooser", uri_of(tree / order[0])}}));
        } else {
            EXPECT_EQ(settled_launches(record_file), std::vector<Strings>{});
        }
        if (c.answer == Answer::Broken) {
            EXPECT_EQ(error_texts(), Strings{broken_message});
            close_error_dialogs();
        }
        EXPECT_TRUE(showing(tree.path));
        EXPECT_FALSE(preselected) << "the chooser offered an application for raw bytes";
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before everything else: when the program was started through FakeTerminal's link it
    // only has to record its arguments and folder and leave, without running any tests.
    if (started_as_terminal(argc, argv))
        return record_terminal(argc, argv);
    // Before GIO reads the application list for the first time.
    install_test_applications();
    return run_tests(argc, argv);
}
