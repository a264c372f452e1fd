// Rename and New Folder: the dialog, the name test and the file operation behind it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browse/navigation.h"
#include "fixture.h"
#include "fixture_views.h"
#include "ops/commands.h"
#include "ops/name_dialog.h"
#include "places_fixture.h"

namespace {

// Drives the Rename and New Folder commands through the real GTK dialog, then checks the disk, the
// error dialogs and the navigation history. run_command arms a polling timeout and calls the
// command; the timeout fires inside the dialog's own loop, records what it sees in a Seen, types a
// name and gives the chosen answer. The tests get the expected refusals by asking GIO for the same
// operation directly. Reloads are told apart by comparing the browser's load cancellable with a
// marker, so the marker has to be set by show or silence before the command under test runs.
enum class Answer { Respond, EnterInEntry, EscapeKey, CloseWindow };

// What the dialog looked like when it came up.
struct Seen {
    bool found = false;
    std::string title;
    std::string entry_text;
    std::vector<std::pair<std::string, int>> buttons;
    int other_children = 0; // content beside the entry and the button box
    bool modal = false;
    bool over_main_window = false;
    bool entry_activates_default = false;
    bool ok_is_default = false;
};

// Carries the instructions into the timeout callbacks and their findings back out. The callbacks
// keep its address, so it must not move or die while either source is still installed.
struct Reply {
    Answer answer = Answer::Respond;
    int response = GTK_RESPONSE_OK;
    std::optional<std::string> text; // typed over the entry's text when set
    Seen seen;
    GtkWidget *dialog = nullptr; // weak: null again once the dialog is gone
    // Counts only the polls that found no dialog. At 10 ms apart, the limit of 500 gives up after
    // about five seconds.
    int polls = 0;
    // Both source ids are zero when nothing is installed. A callback that removes itself clears
    // its id first, so that run_command does not remove the same source twice.
    guint source = 0;
    guint rescue = 0;
    bool stuck = false; // still open long after its answer
};

// Recognises the dialog by its exact title, passing over message dialogs and hidden windows. The
// result is borrowed from GTK, and the list's cleanup frees only its cells. If several windows
// match, the last in the list is returned.
GtkDialog *find_name_dialog()
{
    GtkDialog *found = nullptr;
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        if (!GTK_IS_DIALOG(l->data) || GTK_IS_MESSAGE_DIALOG(l->data) ||
            !gtk_widget_get_visible(GTK_WIDGET(l->data)))
            continue;
        const char *title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (g_strcmp0(title, "Rename") == 0 || g_strcmp0(title, "New Folder") == 0)
            found = GTK_DIALOG(l->data);
    }
    return found;
}

// Returns the first entry placed directly in the content area, or null, and fills in the button
// and layout fields of `seen` on the way. The button box is reached as the parent of the OK
// button, so without an OK response no buttons are recorded.
GtkEntry *entry_of(GtkDialog *dialog, Seen *seen)
{
    GtkWidget *ok = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_OK);
    GtkWidget *button_box = ok != nullptr ? gtk_widget_get_parent(ok) : nullptr;
    GtkEntry *entry = nullptr;
    g_autoptr(GList) children =
        gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(dialog)));
    // GTK 3 keeps the button area inside the content area, so the child that contains the OK
    // button is left out of the count. A second entry does count as other content.
    for (GList *l = children; l != nullptr; l = l->next) {
        if (GTK_IS_ENTRY(l->data) && entry == nullptr)
            entry = GTK_ENTRY(l->data);
        else if (ok == nullptr || !gtk_widget_is_ancestor(ok, GTK_WIDGET(l->data)))
            seen->other_children++;
    }
    if (button_box != nullptr) {
        g_autoptr(GList) buttons = gtk_container_get_children(GTK_CONTAINER(button_box));
        // Labels are stored with their responses in container order, which lets a test check the
        // order of the buttons as well as their meaning.
        for (GList *l = buttons; l != nullptr; l = l->next)
            if (GTK_IS_BUTTON(l->data))
                seen->buttons.emplace_back(
                    gtk_button_get_label(GTK_BUTTON(l->data)),
                    gtk_dialog_get_response_for_widget(dialog, GTK_WIDGET(l->data)));
    }
    seen->ok_is_default = ok != nullptr && gtk_widget_has_default(ok);
    return entry;
}

GdkDevice *keyboard()
{
    return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
}

// Delivers a key press and release to the dialog's window as the X server would.
void send_key(GtkWidget *widget, guint keyval)
{
    // GTK's key lookup uses the hardware keycode and group beside the keyval, so they are taken
    // from the first keymap entry that produces this key. The array is allocated by GDK and freed
    // at the end.
    GdkKeymapKey *keys = nullptr;
    gint n_keys = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval,
                                      &keys, &n_keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent *event = gdk_event_new(type);
        // gdk_event_free drops a reference on the event's window, so the event has to be given one
        // of its own.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        if (n_keys > 0) {
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
            event->key.group = static_cast<guint8>(keys[0].group);
        }
        // A hand-made event has no device. GTK consults it while dispatching, for example to find
        // grabs, so the seat's keyboard is filled in.
        gdk_event_set_device(event, keyboard());
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

// What the window-close control sends.
void send_delete(GtkWidget *widget)
{
    // GtkDialog turns an unhandled delete event into a response of its own, so this takes a
    // different route from gtk_dialog_response.
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

gboolean answer(gpointer data)
{
    auto *reply = static_cast<Reply *>(data);
    GtkDialog *dialog = find_name_dialog();
    if (dialog == nullptr)
        return ++reply->polls < 500 ? G_SOURCE_CONTINUE : (reply->source = 0, G_SOURCE_REMOVE);
    reply->source = 0;

    Seen &seen = reply->seen;
    seen.found = true;
    seen.title = gtk_window_get_title(GTK_WINDOW(dialog));
    seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
    seen.over_main_window =
        gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(b.window);
    GtkEntry *entry = entry_of(dialog, &seen);
    if (entry != nullptr) {
        seen.entry_text = gtk_entry_get_text(entry);
        seen.entry_activates_default = gtk_entry_get_activates_default(entry);
        if (reply->text)
            gtk_entry_set_text(entry, reply->text->c_str());
    }
    reply->dialog = GTK_WIDGET(dialog);
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&reply->dialog));

    switch (reply->answer) {
    case Answer::Respond:
        gtk_dialog_response(dialog, reply->response);
        break;
    case Answer::EnterInEntry:
        if (entry != nullptr) {
            gtk_widget_grab_focus(GTK_WIDGET(entry));
            send_key(GTK_WIDGET(dialog), GDK_KEY_Return);
        }
        break;
    case Answer::EscapeKey:
        send_key(GTK_WIDGET(dialog), GDK_KEY_Escape);
        break;
    case Answer::CloseWindow:
        send_delete(GTK_WIDGET(dialog));
        break;
    }
    // An answer the dialog ignores would block the test in its modal loop.
    reply->rescue = g_timeout_add(
        3000,
        [](gpointer pending) {
            auto *late = static_cast<Reply *>(pending);
            late->rescue = 0;
            if (late->dialog != nullptr) {
                late->stuck = true;
                gtk_dialog_response(GTK_DIALOG(late->dialog), GTK_RESPONSE_CANCEL);
            }
            return G_SOURCE_REMOVE;
        },
        reply);
    return G_SOURCE_REMOVE;
}

// Opens the dialog through the command and answers it as `reply` says.
Reply run_command(int code, Reply reply)
{
    // The timeout is armed before the command because the command may not return until the dialog
    // is answered. `reply` is a by-value parameter, so its address stays good for the whole call.
    reply.source = g_timeout_add(10, answer, &reply);
    action(nullptr, GINT_TO_POINTER(code));
    // Both callbacks point at the local `reply`, so neither may outlive this function. The usual
    // leftover is the rescue timeout, whose three seconds have not passed when a dialog closes
    // promptly.
    for (guint *source : {&reply.source, &reply.rescue}) {
        if (*source != 0)
            g_source_remove(*source);
        *source = 0;
    }
    EXPECT_FALSE(reply.stuck) << "the dialog ignored its answer";
    // A surviving dialog would later write null through the address of this local. After the
    // removal the returned pointer is good only for a comparison with null.
    if (reply.dialog != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(reply.dialog),
                                     reinterpret_cast<gpointer *>(&reply.dialog));
    return reply;
}

// The text is set even when it is empty, so reply_with("") clears the entry, while a default Reply
// leaves the suggested name untouched.
Reply reply_with(const std::string &text, Answer how = Answer::Respond,
                 int response = GTK_RESPONSE_OK)
{
    Reply reply;
    reply.answer = how;
    reply.response = response;
    reply.text = text;
    return reply;
}

// Uses lstat, so a symbolic link to a folder does not count. A missing path gives false.
bool is_folder(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sorted because a directory has no fixed reading order. Hidden names are included, "." and ".."
// are not, and a folder that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string &path)
{
    std::vector<std::string> names;
    g_autoptr(GDir) dir = g_dir_open(path.c_str(), 0, nullptr);
    for (const char *name; dir != nullptr && (name = g_dir_read_name(dir)) != nullptr;)
        names.emplace_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

class NameDialog : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
    }
    void TearDown() override
    {
        close_error_dialogs();
        g_clear_object(&listing_marker);
    }

    // Lists `path` and silences its monitor, so that only the operation's completion can
    // list it again.
    void show(const std::string &path, int rows)
    {
        ASSERT_TRUE(load_and_wait(path, rows)) << path;
        silence();
    }

    // Cancels the folder monitor and remembers the current load's cancellable. The held reference
    // keeps that address from being reused, which makes the pointer comparison in listed_again
    // reliable. After a reload it has to be called again, or listed_again would go on reporting
    // the earlier one.
    void silence()
    {
        g_file_monitor_cancel(b.monitor);
        g_clear_object(&listing_marker);
        listing_marker = G_CANCELLABLE(g_object_ref(b.load_cancellable));
    }

    // Each load replaces the listing's cancellable.
    bool listed_again() const { return b.load_cancellable != listing_marker; }

    // Waits until a wrongly started operation, and the reload after it, would be done:
    // GIO's workers take file operations in the order they come, so one started now
    // is answered, but for a rare overtaking, after any the browser started before.
    void settle()
    {
        bool answered = false;
        g_file_query_info_async(
            b.current, "standard::*", G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr,
            +[](GObject *source, GAsyncResult *result, gpointer done) {
                g_autoptr(GFileInfo) info =
                    g_file_query_info_finish(G_FILE(source), result, nullptr);
                *static_cast<bool *>(done) = true;
            },
            &answered);
        EXPECT_TRUE(pump_until([&] { return answered; }));
    }

    // A name turned down: its one message, and the folder as it was, not listed again.
    void expect_turned_down(const std::string &folder, const std::string &message,
                            const std::vector<std::string> &entries_before)
    {
        // Waits for the first message, then compares the whole list, so a second message fails
        // too. The folder and the marker are checked after settle, when a late operation would
        // have shown itself.
        EXPECT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
        EXPECT_EQ(error_texts(), std::vector<std::string>{message});
        settle();
        EXPECT_EQ(entries(folder), entries_before);
        EXPECT_FALSE(listed_again());
    }

    // An owned reference, released in TearDown and whenever silence takes a new one.
    GCancellable *listing_marker = nullptr;
};

// Rejected names fail valid_name and never reach the disk. Refused names pass it, but the file
// operation itself fails, so the message expected is GIO's.
enum class Outcome { Rejected, Accepted, Refused };

struct NameCase {
    const char *label;
    std::string name;
    Outcome outcome;
};

std::string repeat(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; i++)
        text += piece;
    return text;
}

// The length cases sit on either side of the 255-byte limit for a name. The two-byte case is 1 +
// 127 * 2 = 255 bytes in only 128 characters, which shows that bytes are what count.
const std::vector<NameCase> name_cases = {
    {"empty", "", Outcome::Rejected},
    {"slash alone", "/", Outcome::Rejected},
    {"slash inside", "a/b", Outcome::Rejected},
    {"trailing slash", "folder/", Outcome::Rejected},
    {"one dot", ".", Outcome::Rejected},
    {"two dots", "..", Outcome::Rejected},
    {"three dots", "...", Outcome::Accepted},
    {"leading dot", ".hidden", Outcome::Accepted},
    {"spaces around", " spaced ", Outcome::Accepted},
    {"dots around", "..x..", Outcome::Accepted},
    {"255 bytes", std::string(255, 'n'), Outcome::Accepted},
    {"255 bytes of two-byte letters", "x" + repeat("\xc3\xa9", 127), Outcome::Accepted},
    {"256 bytes", std::string(256, 'n'), Outcome::Refused},
    {"300 bytes", std::string(300, 'n'), Outcome::Refused},
};

TEST(NameTest, AcceptsEveryNameButEmptyDotsAndSlashes)
{
    for (const auto &c : name_cases) {
        SCOPED_TRACE(c.label);
        // Refused names are expected to be valid here: the name test sets no limit on length and
        // leaves that to the file system.
        EXPECT_EQ(valid_name(c.name.c_str()), c.outcome != Outcome::Rejected);
    }
}

TEST_F(NameDialog, NewFolderFollowsTheNameTest)
{
    for (const auto &c : name_cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own folder, so a name created in one round cannot collide in the
        // next.
        TempDir tree;
        tree.file("keep", "k");
        show(tree.path, 1);
        std::string target = tree / c.name;

        std::string refusal;
        // The same operation is tried directly to learn GIO's wording. It has to fail, which
        // leaves the folder unchanged and guarantees that `error` is set.
        if (c.outcome == Outcome::Refused) {
            g_autoptr(GFile) child = g_file_new_for_path(target.c_str());
            g_autoptr(GError) error = nullptr;
            ASSERT_FALSE(g_file_make_directory(child, nullptr, &error));
            refusal = error->message;
        }

        Reply reply = run_command(ACTION_NEW_FOLDER, reply_with(c.name));
        ASSERT_TRUE(reply.seen.found);
        EXPECT_EQ(reply.dialog, nullptr) << "the dialog outlived its answer";

        switch (c.outcome) {
        case Outcome::Rejected:
            expect_turned_down(tree.path, "Enter a valid name.", {"keep"});
            break;
        case Outcome::Accepted:
            // The monitor is cancelled, so the second condition holds only if the command itself
            // had the folder listed again.
            EXPECT_TRUE(pump_until([&] { return is_folder(target) && listed_again(); }));
            EXPECT_EQ(entries(tree.path).size(), 2u);
            EXPECT_TRUE(error_texts().empty());
            break;
        case Outcome::Refused:
            expect_turned_down(tree.path, refusal, {"keep"});
            break;
        }
        close_error_dialogs();
    }
}

TEST_F(NameDialog, RenameFollowsTheNameTest)
{
    for (const auto &c : name_cases) {
        SCOPED_TRACE(c.label);
        TempDir tree;
        tree.file("original", "payload");
        show(tree.path, 1);
        select_names({"original"});
        std::string target = tree / c.name;

        std::string refusal;
        if (c.outcome == Outcome::Refused) {
            // Renaming directly with the same name gives the message to expect. The null result
            // asserted below means that `original` is still in place for the dialog to work on.
            g_autoptr(GFile) original = g_file_new_for_path((tree / "original").c_str());
            g_autoptr(GError) error = nullptr;
            g_autoptr(GFile) renamed =
                g_file_set_display_name(original, c.name.c_str(), nullptr, &error);
            ASSERT_EQ(renamed, nullptr);
            refusal = error->message;
        }

        Reply reply = run_command(ACTION_RENAME, reply_with(c.name));
        ASSERT_TRUE(reply.seen.found);
        EXPECT_EQ(reply.dialog, nullptr);

        switch (c.outcome) {
        case Outcome::Rejected:
            expect_turned_down(tree.path, "Enter a valid name.", {"original"});
            break;
        case Outcome::Accepted:
            EXPECT_TRUE(pump_until([&] { return exists(target) && listed_again(); }));
            // A list of just the new name shows that the old one is gone, and the content check
            // shows that the file was moved and not created anew.
            EXPECT_EQ(entries(tree.path), std::vector<std::string>{c.name});
            EXPECT_EQ(file_content(target), "payload");
            EXPECT_TRUE(error_texts().empty());
            break;
        case Outcome::Refused:
            expect_turned_down(tree.path, refusal, {"original"});
            break;
        }
        close_error_dialogs();
    }
}

// Renaming a pinned folder here takes along its pin and the pins inside it;
// a folder whose name only begins alike keeps its own, and so does a failed rename.
TEST_F(NameDialog, RenamingAPinnedFolderTakesItsPinsAlong)
{
    TempDir tree;
    tree.folder("work/inner/deep");
    tree.folder("workshop");
    tree.folder("taken");
    std::vector<std::string> before = {uri_of(tree / "workshop"), uri_of(tree / "work"),
                                       uri_of(tree / "work/inner/deep")};
    std::vector<std::string> after = {uri_of(tree / "workshop"), uri_of(tree / "job"),
                                      uri_of(tree / "job/inner/deep")};
    set_pin_list(before);
    ASSERT_TRUE(save_pins());
    places_changed(b.volume_monitor, nullptr, nullptr);
    show(tree.path, 3);

    select_names({"work"});
    run_command(ACTION_RENAME, reply_with("taken"));
    EXPECT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
    settle();
    EXPECT_EQ(pins(), before) << "a failed rename moved the pins";
    close_error_dialogs();

    select_names({"work"});
    Reply reply = run_command(ACTION_RENAME, reply_with("job"));
    ASSERT_TRUE(reply.seen.found);
    EXPECT_TRUE(pump_until([&] { return exists(tree / "job") && listed_again(); }));
    EXPECT_EQ(pins(), after);
    EXPECT_EQ(pin_file(), lines(after));
    std::vector<std::string> sidebar = place_labels();
    ASSERT_GE(sidebar.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(sidebar.begin() + 1, sidebar.begin() + 4),
              (std::vector<std::string>{"workshop", "job", "deep"}));
    EXPECT_TRUE(error_texts().empty());

    set_pin_list({});
    ASSERT_TRUE(save_pins());
    places_changed(b.volume_monitor, nullptr, nullptr);
}

TEST_F(NameDialog, TheTwoVariantsLookAsTheyShould)
{
    TempDir tree;
    tree.file("notes.txt");
    show(tree.path, 1);

    struct {
        int code;
        const char *title;
        const char *second;
        const char *entry;
    } variants[] = {
        {ACTION_NEW_FOLDER, "New Folder", "Create", ""},
        {ACTION_RENAME, "Rename", "Rename", "notes.txt"},
    };
    for (const auto &v : variants) {
        SCOPED_TRACE(v.title);
        // Selected for both variants, so New Folder has to start with an empty entry even though a
        // file is selected.
        select_names({"notes.txt"});
        // No text is set, so the entry is seen as the command filled it. Cancelling leaves the
        // file in place for the second variant.
        Reply cancel;
        cancel.response = GTK_RESPONSE_CANCEL;
        Seen seen = run_command(v.code, cancel).seen;
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.title, v.title);
        EXPECT_EQ(seen.buttons, (std::vector<std::pair<std::string, int>>{
                                    {"Cancel", GTK_RESPONSE_CANCEL}, {v.second, GTK_RESPONSE_OK}}));
        EXPECT_EQ(seen.entry_text, v.entry);
        EXPECT_EQ(seen.other_children, 0);
        EXPECT_TRUE(seen.modal);
        EXPECT_TRUE(seen.over_main_window);
        EXPECT_TRUE(seen.entry_activates_default);
        EXPECT_TRUE(seen.ok_is_default);
    }
}

TEST_F(NameDialog, EnterInTheEntryAnswersAsTheSecondButton)
{
    TempDir tree;
    tree.file("draft");
    show(tree.path, 1);

    run_command(ACTION_NEW_FOLDER, reply_with("made by enter", Answer::EnterInEntry));
    EXPECT_TRUE(pump_until([&] { return is_folder(tree / "made by enter") && listed_again(); }));
    // The new folder has to appear as a row before `draft` is selected, since the reload would
    // otherwise still be replacing the rows.
    ASSERT_TRUE(wait_rows(2));

    select_names({"draft"});
    run_command(ACTION_RENAME, reply_with("final", Answer::EnterInEntry));
    EXPECT_TRUE(pump_until([&] { return exists(tree / "final"); }));
    EXPECT_FALSE(exists(tree / "draft"));

    // Enter with nothing to name is the same refusal as the button's.
    run_command(ACTION_NEW_FOLDER, reply_with("", Answer::EnterInEntry));
    // Read without waiting: the message is expected to be up by the time run_command returns.
    EXPECT_EQ(error_texts(), std::vector<std::string>{"Enter a valid name."});
}

TEST_F(NameDialog, CancelEscapeAndClosingChangeNothing)
{
    TempDir tree;
    tree.file("stays");
    show(tree.path, 1);

    struct {
        const char *label;
        Answer how;
        // Only Answer::Respond uses this value; the other two ways let the dialog choose its own
        // response.
        int response;
    } answers[] = {
        {"Cancel", Answer::Respond, GTK_RESPONSE_CANCEL},
        {"Escape", Answer::EscapeKey, GTK_RESPONSE_NONE},
        {"window closed", Answer::CloseWindow, GTK_RESPONSE_NONE},
    };
    for (const auto &a : answers) {
        for (int code : {ACTION_NEW_FOLDER, ACTION_RENAME}) {
            SCOPED_TRACE(std::string(a.label) +
                         (code == ACTION_RENAME ? " rename" : " new folder"));
            select_names({"stays"});
            // A usable name is typed first, so that a dismissal wrongly taken as consent would
            // leave "changed" in the folder.
            Reply reply = run_command(code, reply_with("changed", a.how, a.response));
            ASSERT_TRUE(reply.seen.found);
            EXPECT_EQ(reply.dialog, nullptr);
            EXPECT_EQ(find_name_dialog(), nullptr);
            settle();
            EXPECT_EQ(entries(tree.path), std::vector<std::string>{"stays"});
            EXPECT_TRUE(error_texts().empty());
            EXPECT_FALSE(listed_again());
        }
    }
}

TEST_F(NameDialog, ATakenNameShowsGiosErrorAndChangesNeither)
{
    TempDir tree;
    tree.file("first", "one");
    tree.file("second", "two");
    show(tree.path, 2);

    struct {
        int code;
        const char *label;
    } cases[] = {{ACTION_RENAME, "rename"}, {ACTION_NEW_FOLDER, "new folder"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        g_autoptr(GFile) first = g_file_new_for_path((tree / "first").c_str());
        g_autoptr(GFile) second = g_file_new_for_path((tree / "second").c_str());
        g_autoptr(GError) error = nullptr;
        // Each command has its own failure message, obtained from the matching GIO call. Both
        // calls must fail and leave the two files as they were.
        if (c.code == ACTION_RENAME) {
            g_autoptr(GFile) renamed = g_file_set_display_name(first, "second", nullptr, &error);
            ASSERT_EQ(renamed, nullptr);
        } else {
            ASSERT_FALSE(g_file_make_directory(second, nullptr, &error));
        }

        select_names({"first"});
        run_command(c.code, reply_with("second"));
        ASSERT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
        EXPECT_EQ(error_texts(), std::vector<std::string>{error->message});
        settle();
        // The contents are compared as well as the names, because a rename that replaced `second`
        // could not be told from names alone.
        EXPECT_EQ(file_content(tree / "first"), "one");
        EXPECT_EQ(file_content(tree / "second"), "two");
        EXPECT_EQ(entries(tree.path), (std::vector<std::string>{"first", "second"}));
        EXPECT_FALSE(listed_again());
        close_error_dialogs();
    }
}

TEST_F(NameDialog, SuccessListsTheFolderAgainAndKeepsTheHistory)
{
    TempDir tree;
    tree.folder("here");
    tree.folder("later");
    tree.file("here/old name", "x");
    ASSERT_TRUE(load_and_wait(tree / "here", 1));
    ASSERT_TRUE(load_and_wait(tree / "later", 0));
    // One step back leaves a forward entry, which a history push would cut off.
    navigate(nullptr, GINT_TO_POINTER(-1));
    // `here` holds one file, so one row means that the step back has finished listing. Only then
    // is the marker set, or that load would pass for the rename's.
    ASSERT_TRUE(wait_rows(1));
    silence();

    // With `later` still ahead of the index, a pushed entry would change the list and the index,
    // so comparing both catches it.
    auto history = history_uris();
    guint32 index = b.history_index;

    select_names({"old name"});
    run_command(ACTION_RENAME, reply_with("new name"));
    ASSERT_TRUE(pump_until([&] { return listed_again(); }));
    ASSERT_TRUE(wait_rows(1));
    EXPECT_EQ(listed_names(), std::vector<std::string>{"new name"});
    EXPECT_EQ(history_uris(), history);
    EXPECT_EQ(b.history_index, index);

    // The rename's reload has replaced the cancellable, so the marker is renewed for New Folder.
    silence();
    run_command(ACTION_NEW_FOLDER, reply_with("made"));
    ASSERT_TRUE(pump_until([&] { return listed_again(); }));
    ASSERT_TRUE(wait_rows(2));
    auto names = listed_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"made", "new name"}));
    EXPECT_EQ(history_uris(), history);
    EXPECT_EQ(b.history_index, index);
    g_autofree char *current = g_file_get_path(b.current);
    EXPECT_EQ(std::string(current), tree / "here");
    EXPECT_TRUE(error_texts().empty());
}

TEST_F(NameDialog, ANameThatIsNotUtf8StartsEmptyAndCanBeReplaced)
{
    TempDir tree;
    // The byte e9 followed by a dot is not valid UTF-8, yet it is a legal file name on Linux. The
    // replacement typed below spells the same letter as the two bytes c3 a9.
    tree.file("caf\xe9.txt", "latin");
    show(tree.path, 1);

    select_names({"caf\xe9.txt"});
    Reply cancel;
    cancel.response = GTK_RESPONSE_CANCEL;
    Seen seen = run_command(ACTION_RENAME, cancel).seen;
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.entry_text, "");

    // The cancelled round above left the file as it was, so it can be selected again under its old
    // bytes.
    select_names({"caf\xe9.txt"});
    run_command(ACTION_RENAME, reply_with("caf\xc3\xa9.txt"));
    EXPECT_TRUE(pump_until([&] { return exists(tree / "caf\xc3\xa9.txt"); }));
    EXPECT_EQ(file_content(tree / "caf\xc3\xa9.txt"), "latin");
    EXPECT_FALSE(exists(tree / "caf\xe9.txt"));
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
