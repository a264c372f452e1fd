// The Properties dialog: what it says about each kind of entry, and the executable switch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "browse/cells.h"
#include "widgets/file_grid.h"
#include "fixture.h"
#include "fixture_views.h"
#include "ops/commands.h"
#include "ops/properties.h"

namespace {

// Set before anything reads the local time zone: India, UTC+5:30, no daylight saving.
constexpr const char *time_zone = "IST-5:30";
// 2023-11-14 22:13:20 UTC, 2023-11-15 03:43:20 in that zone.
constexpr time_t sample_time = 1700000000;

// Whether main could give this process mount namespace of its own.
bool private_mounts = false;

// What a test saw of one Properties dialog at the moment describe() ran. The strings and button
// list are copies, but `dialog` and `check` are borrowed pointers that dangle once the dialog is
// destroyed, so read them before answering it. A default-made value, with a null `dialog`, means
// that no dialog was found.
struct Shown {
    GtkWidget *dialog = nullptr;
    std::string primary;
    std::string secondary;
    // Stays null when the message area holds no check button, which is how the tests recognise an
    // entry without the switch.
    GtkToggleButton *check = nullptr;
    std::string check_label;
    // Label and response id of each visible button, in the order the container lists them, so
    // comparing the vector checks order as well as content.
    std::vector<std::pair<std::string, int>> buttons;
};

// Walks the widget tree depth first and records a check button in `shown`. The return ends one
// branch and not the whole walk, so with several check buttons the last one visited would win;
// with none, `shown` is left as it was.
void find_check(GtkWidget *widget, Shown *shown)
{
    if (GTK_IS_CHECK_BUTTON(widget)) {
        shown->check = GTK_TOGGLE_BUTTON(widget);
        shown->check_label = gtk_button_get_label(GTK_BUTTON(widget));
        return;
    }
    if (!GTK_IS_CONTAINER(widget))
        return;
    // The caller owns the list but not the widgets in it, so freeing the list alone is right.
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *l = children; l != nullptr; l = l->next)
        find_check(GTK_WIDGET(l->data), shown);
}

Shown describe(GtkWidget *dialog)
{
    Shown shown;
    shown.dialog = dialog;
    shown.primary = text_property(dialog, "text");
    shown.secondary = text_property(dialog, "secondary-text");
    // The search starts at the message area and not at the dialog, so a check button put anywhere
    // else would count as missing.
    find_check(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)), &shown);
    // The Close button serves as a way into the row of buttons: its parent is the container that
    // holds the others. Without a Close button the list stays empty, and the comparisons in the
    // tests fail.
    GtkWidget *close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    if (close != nullptr) {
        g_autoptr(GList) buttons =
            gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(close)));
        for (GList *l = buttons; l != nullptr; l = l->next)
            if (GTK_IS_BUTTON(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                shown.buttons.emplace_back(
                    gtk_button_get_label(GTK_BUTTON(l->data)),
                    gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), GTK_WIDGET(l->data)));
    }
    return shown;
}

// Waits for the one Properties dialog whose primary text is `name`.
Shown wait_dialog(const std::string &name)
{
    // Looked up afresh on each turn of the main loop, because the dialog appears only after an
    // asynchronous query has finished.
    GtkWidget *found = nullptr;
    pump_until([&] {
        for (GtkWidget *dialog : properties_dialogs())
            if (text_property(dialog, "text") == name)
                found = dialog;
        return found != nullptr;
    });
    // The failure recorded here does not stop the test, and the empty result carries null
    // pointers. Callers therefore assert on `dialog` or `check` before they use either.
    if (found == nullptr) {
        ADD_FAILURE() << "no Properties dialog for " << name;
        return {};
    }
    return describe(found);
}

// Builds the whole secondary text a dialog should show: five labels in fixed order, two spaces
// after each label, and no newline at the end. Permissions are passed as the four octal digits
// expected on screen, such as "0644".
std::string lines(const std::string &location, const std::string &type, const std::string &size,
                  const std::string &modified, const std::string &permissions)
{
    return "Location  " + location + "\nType  " + type + "\nSize  " + size + "\nModified  " +
           modified + "\nPermissions  " + permissions;
}

// Asks GLib for the text instead of spelling it out, for sizes that cannot be known beforehand,
// such as that of a folder, which depends on the file system.
std::string format_size(guint64 size)
{
    g_autofree char *text = g_format_size(size);
    return text;
}

// Uses lstat, so a link reports its own mode and not that of its target. The mask drops the file
// type and keeps the set-id and sticky bits: 0100644 gives 0644 and 0104755 gives 04755. The
// failure value has bits outside 07777, so it can never equal a real result.
guint32 mode_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffffffff;
}

// The change time moves on a chmod even when the new mode equals the old one, so it reveals writes
// that mode_of() cannot. If lstat fails, the zeroed struct yields a time of zero.
struct timespec ctime_of(const std::string &path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_ctim;
}

bool later(const struct timespec &one, const struct timespec &other)
{
    return one.tv_sec > other.tv_sec || (one.tv_sec == other.tv_sec && one.tv_nsec > other.tv_nsec);
}

// Waits until the clock that the file system stamps changes with has moved past
// `stamp`, read off a probe file touched until it shows a later change time.
bool clock_passed(const struct timespec &stamp)
{
    TempDir probe("probe");
    probe.file("touched");
    return pump_until([&] {
        utimensat(AT_FDCWD, (probe / "touched").c_str(), nullptr, 0);
        return later(ctime_of(probe / "touched"), stamp);
    });
}

// Sets access and modification time alike. Not following links matters twice: a link gets its own
// time, and a dangling one can be dated at all. A failed assertion leaves this helper but not the
// calling test.
void set_mtime(const std::string &path, time_t seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void make_file(const std::string &path, guint32 mode, const std::string &content = "")
{
    // The content goes in first and the mode second, since writing to a file can clear its
    // set-user-ID bit. The explicit chmod also makes the result independent of the umask.
    ASSERT_TRUE(g_file_set_contents(path.c_str(), content.data(),
                                    static_cast<gssize>(content.size()), nullptr));
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

void unselect_all()
{
    file_grid_unselect_all(b.grid_view);
    file_grid_unselect_all(b.list_view);
}

class Properties : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
    }
    void TearDown() override
    {
        for (GtkWidget *dialog : properties_dialogs())
            gtk_widget_destroy(dialog);
        close_error_dialogs();
    }

    // Lists `tree` and opens Properties on `name` as the command does.
    Shown open(const TempDir &tree, int rows, const std::string &name)
    {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. `rows` is the number of entries the listing must reach before the name
        // can be selected.
        EXPECT_TRUE(load_and_wait(tree.path, rows));
        select_names({name});
        action(nullptr, GINT_TO_POINTER(ACTION_PROPERTIES));
        return wait_dialog(name);
    }

    // Sets the switch, presses Apply and waits until the dialog is gone.
    void apply(const Shown &shown, bool executable)
    {
        // Guards the calls below for entries without a switch and for the empty result of a failed
        // wait_dialog().
        ASSERT_NE(shown.check, nullptr);
        gtk_toggle_button_set_active(shown.check, executable);
        GtkWidget *dialog = shown.dialog;
        // GObject sets the local `dialog` to null when the widget is disposed of, which makes its
        // end visible without touching freed memory.
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
        // Response handlers run before this call returns, so the dialog is expected to be gone on
        // the very next line, with no turn of the main loop. The write of the mode may still be
        // under way then, so callers poll for its result.
        gtk_dialog_response(GTK_DIALOG(shown.dialog), GTK_RESPONSE_APPLY);
        // Should the dialog survive, the weak pointer has to be taken off again: it refers to a
        // local variable, and GObject would later write null into a stack frame that no longer
        // exists.
        EXPECT_EQ(dialog, nullptr) << "the dialog outlived Apply";
        if (dialog != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
    }

    // Watches the file the dialog acts on: the dialog and each operation on the
    // file hold it, so it goes once no write can come any more.
    void watch_file(const Shown &shown)
    {
        watched = g_object_get_data(G_OBJECT(shown.dialog), "file");
        ASSERT_NE(watched, nullptr);
        g_object_add_weak_pointer(G_OBJECT(watched), &watched);
    }

    // Waits until a wrongly started write would have landed.
    void settle()
    {
        EXPECT_TRUE(pump_until([&] { return watched == nullptr; }))
            << "something still holds the file after its dialog";
        if (watched != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(watched), &watched);
        watched = nullptr;
    }

    gpointer watched = nullptr;
};

// Each read bit brings the matching execute bit, and the owner's execute bit is set in any case:
// 0640 gives 0750, while 0200 and 0000, with no read bit, give 0300 and 0100. Set-id and sticky
// bits survive (04644 to 04755), but file type bits are dropped (0100644 to 0755).
TEST(ModeFormulas, AllowingExecutionFollowsReadBits)
{
    const std::pair<guint32, guint32> cases[] = {
        {0644, 0755}, {0640, 0750},   {0600, 0700},    {0604, 0705},   {0200, 0300},
        {0000, 0100}, {04644, 04755}, {0100644, 0755}, {01666, 01777},
    };
    for (auto [mode, expected] : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        EXPECT_EQ(allow_execution(mode), expected);
    }
}

// The three execute bits go, whatever the read bits say: 0751 becomes 0640. Set-id and sticky bits
// stay, as in 03777 to 03666, and type bits are dropped here too.
TEST(ModeFormulas, ForbiddingExecutionClearsOnlyExecuteBits)
{
    const std::pair<guint32, guint32> cases[] = {
        {0755, 0644}, {0751, 0640}, {0711, 0600}, {04755, 04644}, {0100755, 0644}, {03777, 03666},
    };
    for (auto [mode, expected] : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        EXPECT_EQ(forbid_execution(mode), expected);
    }
}

TEST_F(Properties, DescribesEachKindOfEntry)
{
    TempDir tree;
    make_file(tree / "notes.txt", 0644, "hello");
    make_file(tree / "tool", 04755, "#!/bin/sh\n");
    // The percent signs would be taken for conversions if the name ever reached a printf-style
    // format; the dialog must show them unchanged.
    make_file(tree / "100%s %d.txt", 0600, "x");
    tree.folder("folder");
    ASSERT_EQ(chmod((tree / "folder").c_str(), 0750), 0);
    tree.link("link", "notes.txt");
    tree.link("dangling", "nowhere");
    ASSERT_EQ(mkfifo((tree / "pipe").c_str(), 0640), 0);
    // Dated only after everything has been created, so that no later step moves a time that the
    // table below relies on.
    for (const char *name :
         {"notes.txt", "tool", "100%s %d.txt", "folder", "link", "dangling", "pipe"})
        set_mtime(tree / name, sample_time);
    struct stat folder_stat;
    // The size of an empty folder differs between file systems, so the expected text is made from
    // what stat reports here.
    ASSERT_EQ(stat((tree / "folder").c_str(), &folder_stat), 0);

    const std::vector<std::pair<std::string, int>> close_only = {{"_Close", GTK_RESPONSE_CLOSE}};
    const std::vector<std::pair<std::string, int>> close_apply = {{"_Close", GTK_RESPONSE_CLOSE},
                                                                  {"Apply", GTK_RESPONSE_APPLY}};
    // The sizes follow from the setup: "hello" is 5 bytes, the script line with its newline 10,
    // and a link is as long as its target's name, 9 for "notes.txt" and 7 for "nowhere". The
    // folder has execute bits in 0750 and still gets no switch, since the switch belongs to
    // regular files.
    struct {
        const char *name;
        std::string secondary;
        bool has_check;
        bool checked;
    } cases[] = {
        {"notes.txt",
         lines(tree / "notes.txt", "plain text document", "5 bytes", "2023-11-14 22:13", "0644"),
         true, false},
        {"tool", lines(tree / "tool", "shell script", "10 bytes", "2023-11-14 22:13", "4755"), true,
         true},
        {"100%s %d.txt",
         lines(tree / "100%s %d.txt", "plain text document", "1 byte", "2023-11-14 22:13", "0600"),
         true, false},
        {"folder",
         lines(tree / "folder", "folder", format_size(static_cast<guint64>(folder_stat.st_size)),
               "2023-11-14 22:13", "0750"),
         false, false},
        // Links are not followed: the link itself is described, whatever it points to.
        {"link", lines(tree / "link", "symbolic link", "9 bytes", "2023-11-14 22:13", "0777"),
         false, false},
        {"dangling",
         lines(tree / "dangling", "symbolic link", "7 bytes", "2023-11-14 22:13", "0777"), false,
         false},
        {"pipe", lines(tree / "pipe", "pipe", "0 bytes", "2023-11-14 22:13", "0640"), false, false},
    };
    ASSERT_TRUE(load_and_wait(tree.path, 7));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        select_names({c.name});
        action(nullptr, GINT_TO_POINTER(ACTION_PROPERTIES));
        Shown shown = wait_dialog(c.name);
        // Fatal, because the checks below use the dialog's pointers.
        ASSERT_NE(shown.dialog, nullptr);
        EXPECT_EQ(shown.primary, c.name);
        EXPECT_EQ(shown.secondary, c.secondary);
        EXPECT_EQ(shown.check != nullptr, c.has_check);
        if (shown.check != nullptr) {
            EXPECT_EQ(shown.check_label, "Allow executing file as a program");
            EXPECT_EQ(gtk_toggle_button_get_active(shown.check), c.checked);
        }
        // Apply comes and goes with the switch: without something to change, Close is the sole
        // answer.
        EXPECT_EQ(shown.buttons, c.has_check ? close_apply : close_only);

        auto *window = GTK_WINDOW(shown.dialog);
        // Being non-modal is what lets several dialogs be open at once, each about its own entry;
        // being transient and destroyed with the parent ties them to the main window.
        EXPECT_FALSE(gtk_window_get_modal(window));
        EXPECT_EQ(gtk_window_get_transient_for(window), GTK_WINDOW(b.window));
        EXPECT_TRUE(gtk_window_get_destroy_with_parent(window));
        GtkMessageType type;
        g_object_get(shown.dialog, "message-type", &type, nullptr);
        EXPECT_EQ(type, GTK_MESSAGE_OTHER);
        // Closing takes effect at once, so the next pass starts with no dialog open.
        gtk_dialog_response(GTK_DIALOG(shown.dialog), GTK_RESPONSE_CLOSE);
        EXPECT_TRUE(properties_dialogs().empty());
    }

    // With nothing selected the command describes the folder shown.
    unselect_all();
    action(nullptr, GINT_TO_POINTER(ACTION_PROPERTIES));
    g_autofree char *tree_name = g_path_get_basename(tree.path.c_str());
    Shown current = wait_dialog(tree_name);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest is not compared, because the size and time of the temporary folder are not fixed.
    EXPECT_EQ(current.secondary.rfind("Location  " + tree.path + "\nType  folder\n", 0), 0u)
        << current.secondary;
    EXPECT_TRUE(error_texts().empty());
}

TEST_F(Properties, ModifiedIsInUtcWhileTheListShowsLocalTime)
{
    // If the local zone were UTC, both displays would agree and the test would prove nothing, so
    // it first makes sure that main's setting is in force.
    ASSERT_STREQ(getenv("TZ"), time_zone);
    TempDir tree;
    make_file(tree / "dated", 0644);
    set_mtime(tree / "dated", sample_time);
    ASSERT_TRUE(load_and_wait(tree.path, 1));

    GtkTreeIter iter;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(GTK_TREE_MODEL(b.store), &iter));
    // A new renderer starts with a floating reference; sinking it gives the automatic pointer a
    // reference of its own to release.
    g_autoptr(GtkCellRenderer) cell =
        GTK_CELL_RENDERER(g_object_ref_sink(gtk_cell_renderer_text_new()));
    // Calls the list's cell function directly on a bare renderer, so the text can be read back
    // without a column or anything being drawn.
    row_details(nullptr, cell, GTK_TREE_MODEL(b.store), &iter, GINT_TO_POINTER(COL_MODIFIED));
    g_autofree char *listed = nullptr;
    g_object_get(cell, "text", &listed, nullptr);
    EXPECT_STREQ(listed, "2023-11-15 03:43");

    select_names({"dated"});
    action(nullptr, GINT_TO_POINTER(ACTION_PROPERTIES));
    Shown shown = wait_dialog("dated");
    // The newlines on both sides make this match a complete line between two others, and not a
    // time with something added to it.
    EXPECT_NE(shown.secondary.find("\nModified  2023-11-14 22:13\n"), std::string::npos)
        << shown.secondary;
}

// A hand-made info stands for what a file system without some attributes reports.
GFileInfo *partial_info(bool content_type, bool size, bool time, bool mode,
                        guint32 mode_value = 0100644)
{
    // Returned with one reference that the caller must release. An attribute whose flag is false
    // is left unset, which is different from being zero: a mode set to 0 reads "0000", a missing
    // one "Unavailable".
    GFileInfo *info = g_file_info_new();
    g_file_info_set_display_name(info, "partial");
    g_file_info_set_file_type(info, G_FILE_TYPE_REGULAR);
    if (content_type)
        g_file_info_set_content_type(info, "text/plain");
    // 2048 bytes read as "2.0 kB", because GLib's default units are powers of 1000.
    if (size)
        g_file_info_set_size(info, 2048);
    if (time)
        g_file_info_set_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED, sample_time);
    if (mode)
        g_file_info_set_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE, mode_value);
    return info;
}

TEST(PropertyLines, MissingAttributesSayUnknownOrUnavailable)
{
    // Making a GFile touches no disk, so the path need not exist: the attributes come from the
    // hand-made info and the file supplies the location.
    g_autoptr(GFile) file = g_file_new_for_path("/srv/share/partial");
    // GLib keeps the number and its unit together with a no-break space.
    const std::string two_kilobytes = "2.0\u00a0kB";
    // Each attribute is missing once by itself, then all together, so that one gap is shown not to
    // spoil the other lines. The last rows check the mode's formatting: type bits are cut off, so
    // 0104755 reads "4755" and 041777 reads "1777".
    struct {
        const char *label;
        bool content_type, size, time, mode;
        guint32 mode_value;
        std::string expected;
    } cases[] = {
        {"everything", true, true, true, true, 0100644,
         lines("/srv/share/partial", "plain text document", two_kilobytes, "2023-11-14 22:13",
               "0644")},
        {"no content type", false, true, true, true, 0100644,
         lines("/srv/share/partial", "Unknown", two_kilobytes, "2023-11-14 22:13", "0644")},
        {"no size", true, false, true, true, 0100644,
         lines("/srv/share/partial", "plain text document", "Unavailable", "2023-11-14 22:13",
               "0644")},
        {"no time", true, true, false, true, 0100644,
         lines("/srv/share/partial", "plain text document", two_kilobytes, "Unavailable", "0644")},
        {"no mode", true, true, true, false, 0,
         lines("/srv/share/partial", "plain text document", two_kilobytes, "2023-11-14 22:13",
               "Unavailable")},
        {"nothing", false, false, false, false, 0,
         lines("/srv/share/partial", "Unknown", "Unavailable", "Unavailable", "Unavailable")},
        {"mode without type bits", true, true, true, true, 0,
         lines("/srv/share/partial", "plain text document", two_kilobytes, "2023-11-14 22:13",
               "0000")},
        {"set-user-id", true, true, true, true, 0104755,
         lines("/srv/share/partial", "plain text document", two_kilobytes, "2023-11-14 22:13",
               "4755")},
        {"sticky folder bits", true, true, true, true, 041777,
         lines("/srv/share/partial", "plain text document", two_kilobytes, "2023-11-14 22:13",
               "1777")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        g_autoptr(GFileInfo) info =
            partial_info(c.content_type, c.size, c.time, c.mode, c.mode_value);
        g_autofree char *text = property_lines(file, info);
        EXPECT_EQ(text, c.expected);
    }
}

// Hands `properties` a finished query whose info is `info`, as GIO would.
void deliver(GFile *file, GFileInfo *info)
{
    // The file becomes the task's source object, which is where an asynchronous GIO callback gets
    // it from.
    g_autoptr(GTask) task = g_task_new(file, nullptr, properties, nullptr);
    // The task takes over the extra reference and the caller keeps its own. As the task was
    // created in this same turn of the main loop, GTask puts the callback off to a later one, so
    // the dialog has to be waited for.
    g_task_return_pointer(task, g_object_ref(info), g_object_unref);
}

TEST_F(Properties, ARegularFileWithoutAModeHasNoSwitch)
{
    TempDir tree;
    make_file(tree / "partial", 0644);
    g_autoptr(GFile) file = g_file_new_for_path((tree / "partial").c_str());
    // The type is regular but the mode is unknown. With no mode to start from there is nothing to
    // compute a new one from, so the switch must be absent.
    g_autoptr(GFileInfo) info = partial_info(false, false, false, false);
    deliver(file, info);
    Shown shown = wait_dialog("partial");
    ASSERT_NE(shown.dialog, nullptr);
    EXPECT_EQ(shown.secondary,
              lines(tree / "partial", "Unknown", "Unavailable", "Unavailable", "Unavailable"));
    EXPECT_EQ(shown.check, nullptr);
    EXPECT_EQ(shown.buttons,
              (std::vector<std::pair<std::string, int>>{{"_Close", GTK_RESPONSE_CLOSE}}));
}

TEST_F(Properties, ApplyWritesTheNewModeToTheFile)
{
    // Any single execute bit makes the switch start as checked: 0654 has it for the group alone
    // and 0001 for others alone. Unchecking then clears whichever bits there are, giving 0644 and
    // 0000.
    struct {
        guint32 initial;
        bool checked_at_start;
        bool executable;
        guint32 written;
    } cases[] = {
        {0644, false, true, 0755}, {0640, false, true, 0750},   {0604, false, true, 0705},
        {0600, false, true, 0700}, {04644, false, true, 04755}, {0755, true, false, 0644},
        {0751, true, false, 0640}, {0711, true, false, 0600},   {04755, true, false, 04644},
        {0744, true, false, 0644}, {0654, true, false, 0644},   {0001, true, false, 0000},
    };
    TempDir tree;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.initial);
        g_autofree char *mode_name = g_strdup_printf("mode-%04o", c.initial);
        std::string name = mode_name;
        make_file(tree / name, c.initial);
        // make_file's own assertions end only that helper, so the starting mode is confirmed here
        // before anything depends on it.
        ASSERT_EQ(mode_of(tree / name), c.initial);
        Shown shown = open(tree, 1, name);
        ASSERT_NE(shown.check, nullptr);
        EXPECT_EQ(gtk_toggle_button_get_active(shown.check), c.checked_at_start);
        apply(shown, c.executable);
        // Polled, because the mode is written asynchronously and can land after the dialog has
        // gone.
        EXPECT_TRUE(pump_until([&] { return mode_of(tree / name) == c.written; }))
            << std::oct << mode_of(tree / name);
        EXPECT_TRUE(error_texts().empty());
        // Removed so that the next pass again lists exactly one row, as open() is told to expect.
        ASSERT_EQ(unlink((tree / name).c_str()), 0);
    }
}

// Switching off and on again does not restore the first mode. 0711 loses its execute bits and
// becomes 0600; with no read bit left for group or others, switching on gives 0700.
TEST_F(Properties, UncheckingThenCheckingAgainGivesTheOwnerExecuteOnly)
{
    TempDir tree;
    make_file(tree / "script", 0711);
    apply(open(tree, 1, "script"), false);
    ASSERT_TRUE(pump_until([&] { return mode_of(tree / "script") == 0600; }))
        << std::oct << mode_of(tree / "script");
    // Opened afresh, so that the dialog starts from the mode now on disk and not from what the
    // first one knew.
    Shown again = open(tree, 1, "script");
    ASSERT_NE(again.check, nullptr);
    EXPECT_FALSE(gtk_toggle_button_get_active(again.check));
    apply(again, true);
    EXPECT_TRUE(pump_until([&] { return mode_of(tree / "script") == 0700; }))
        << std::oct << mode_of(tree / "script");
}

TEST_F(Properties, AnAnswerThatChangesNothingWritesNothing)
{
    enum class How { ApplyUntouched, ApplyToggledBack, CloseAfterToggle, WindowClosedAfterToggle };
    struct {
        const char *label;
        How how;
        guint32 mode;
    } cases[] = {
        {"Apply, unchecked", How::ApplyUntouched, 0644},
        {"Apply, checked", How::ApplyUntouched, 0755},
        {"Apply, toggled there and back", How::ApplyToggledBack, 0644},
        {"Close after toggling", How::CloseAfterToggle, 0644},
        {"window closed after toggling", How::WindowClosedAfterToggle, 0755},
    };
    TempDir tree;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        make_file(tree / "steady", c.mode);
        auto before = ctime_of(tree / "steady");
        // Any write from now on moves the change time past `before`.
        ASSERT_TRUE(clock_passed(before));
        Shown shown = open(tree, 1, "steady");
        ASSERT_NE(shown.check, nullptr);
        watch_file(shown);
        bool initial = gtk_toggle_button_get_active(shown.check);
        GtkWidget *dialog = shown.dialog;
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
        switch (c.how) {
        case How::ApplyUntouched:
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_APPLY);
            break;
        case How::ApplyToggledBack:
            gtk_toggle_button_set_active(shown.check, !initial);
            gtk_toggle_button_set_active(shown.check, initial);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_APPLY);
            break;
        case How::CloseAfterToggle:
            gtk_toggle_button_set_active(shown.check, !initial);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
            break;
        case How::WindowClosedAfterToggle: {
            gtk_toggle_button_set_active(shown.check, !initial);
            GdkEvent *event = gdk_event_new(GDK_DELETE);
            event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
            event->any.send_event = TRUE;
            gtk_main_do_event(event);
            gdk_event_free(event);
            break;
        }
        }
        pump_until([&] { return dialog == nullptr; }, 2000);
        EXPECT_EQ(dialog, nullptr) << "the dialog outlived its answer";
        if (dialog != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
        settle();
        auto after = ctime_of(tree / "steady");
        EXPECT_EQ(mode_of(tree / "steady"), c.mode);
        EXPECT_TRUE(after.tv_sec == before.tv_sec && after.tv_nsec == before.tv_nsec)
            << "the mode was written";
        EXPECT_TRUE(error_texts().empty());
        ASSERT_EQ(unlink((tree / "steady").c_str()), 0);
    }
}

TEST_F(Properties, AFileReplacedUnderTheDialogIsNotTouched)
{
    enum class By { Folder, LinkToFile, Nothing };
    struct {
        const char *label;
        By by;
    } cases[] = {{"replaced by a folder", By::Folder},
                 {"replaced by a link to a regular file", By::LinkToFile},
                 {"removed", By::Nothing}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir tree;
        make_file(tree / "target", 0644);
        make_file(tree / "changing", 0644);
        Shown shown = open(tree, 2, "changing");
        ASSERT_NE(shown.check, nullptr);
        watch_file(shown);
        ASSERT_EQ(unlink((tree / "changing").c_str()), 0);

        std::string expected = "This file no longer supports changing executable permissions.";
        if (c.by == By::Folder) {
            ASSERT_EQ(mkdir((tree / "changing").c_str(), 0755), 0);
            ASSERT_EQ(chmod((tree / "changing").c_str(), 0755), 0);
        } else if (c.by == By::LinkToFile) {
            tree.link("changing", "target");
        } else {
            g_autoptr(GFile) gone = g_file_new_for_path((tree / "changing").c_str());
            g_autoptr(GError) error = nullptr;
            g_autoptr(GFileInfo) info =
                g_file_query_info(gone, "standard::type,unix::mode",
                                  G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &error);
            ASSERT_EQ(info, nullptr);
            expected = error->message;
        }

        apply(shown, true);
        ASSERT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
        EXPECT_EQ(error_texts(), std::vector<std::string>{expected});
        settle();
        if (c.by == By::Folder) {
            EXPECT_EQ(mode_of(tree / "changing"), 0755u);
        } else if (c.by == By::LinkToFile) {
            struct stat st;
            ASSERT_EQ(lstat((tree / "changing").c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        EXPECT_EQ(mode_of(tree / "target"), 0644u);
        close_error_dialogs();
    }
}

TEST_F(Properties, SeveralDialogsEachChangeTheirOwnFile)
{
    TempDir tree;
    make_file(tree / "alpha", 0644);
    make_file(tree / "beta", 0755);
    Shown alpha = open(tree, 2, "alpha");
    select_names({"beta"});
    action(nullptr, GINT_TO_POINTER(ACTION_PROPERTIES));
    Shown beta = wait_dialog("beta");
    ASSERT_EQ(properties_dialogs().size(), 2u);

    // Answered in the reverse of the order they were opened, and with opposite changes, so any
    // state shared between the dialogs would show as a wrong mode on one of the files.
    apply(beta, false);
    apply(alpha, true);
    EXPECT_TRUE(pump_until([&] {
        return mode_of(tree / "alpha") == 0755 && mode_of(tree / "beta") == 0644;
    })) << std::oct
        << mode_of(tree / "alpha") << " " << mode_of(tree / "beta");
    EXPECT_TRUE(properties_dialogs().empty());
}

TEST_F(Properties, AFailedQueryShowsGiosMessageAndNoDialog)
{
    TempDir tree;
    make_file(tree / "vanishing", 0644);
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    // With the monitor running, the removal could take the row out of the list and the selection
    // with it. Cancelled, it leaves a stale row for the command to act on.
    g_file_monitor_cancel(b.monitor);
    select_names({"vanishing"});
    ASSERT_EQ(unlink((tree / "vanishing").c_str()), 0);

    g_autoptr(GFile) gone = g_file_new_for_path((tree / "vanishing").c_str());
    g_autoptr(GError) error = nullptr;
    // Fails on purpose, to get the message the dialog is expected to repeat.
    g_autoptr(GFileInfo) info = g_file_query_info(
        gone, "standard::type", G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &error);
    ASSERT_EQ(info, nullptr);

    action(nullptr, GINT_TO_POINTER(ACTION_PROPERTIES));
    ASSERT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
    EXPECT_EQ(error_texts(), std::vector<std::string>{error->message});
    EXPECT_TRUE(properties_dialogs().empty());
}

TEST_F(Properties, AFailedWriteShowsGiosMessage)
{
    if (!private_mounts)
        GTEST_SKIP() << "no mount namespace of our own";
    TempDir tree;
    make_file(tree / "sealed", 0644);
    std::string path = tree / "sealed";
    // A read-only bind mount refuses chmod even to root.
    ASSERT_EQ(mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0);
    // A second call is needed because the kernel ignores the read-only flag when a bind mount is
    // first made; it takes effect on the remount.
    ASSERT_EQ(mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);

    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autoptr(GError) error = nullptr;
    // Provokes the same refusal directly to learn its message. It is not fatal, so the unmounting
    // at the end is still reached.
    EXPECT_FALSE(g_file_set_attribute_uint32(file, G_FILE_ATTRIBUTE_UNIX_MODE, 0755,
                                             G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &error));

    apply(open(tree, 1, "sealed"), true);
    EXPECT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
    // Had the direct write unexpectedly succeeded, there would be no error to read a message from.
    if (error != nullptr) {
        EXPECT_EQ(error_texts(), std::vector<std::string>{error->message});
    }
    EXPECT_EQ(mode_of(path), 0644u);
    // Must come before `tree` goes out of scope, because a file that is a mount point cannot be
    // unlinked. Detaching works even if something still holds the file open.
    umount2(path.c_str(), MNT_DETACH);
}

} // namespace

// Making the mounts private, recursively from the root, keeps the test's bind mount from spreading
// to the rest of the system. If unshare fails, the second call is not made, so the shared
// namespace is left alone, and the one test that needs mounts is skipped.
int main(int argc, char **argv)
{
    // Before any thread exists: a mount namespace is private to one process only then.
    private_mounts = unshare(CLONE_NEWNS) == 0 &&
                     mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    // Replaces any zone inherited from the environment, and tzset makes the C library read it,
    // both before the tests start.
    setenv("TZ", time_zone, 1);
    tzset();
    return run_tests(argc, argv);
}
