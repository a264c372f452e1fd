// The window from the keyboard alone: the context menus that Shift+F10 and the
// Menu key open on the views and on a pinned row, where they open and what
// their items act on, and finding a file by typing its name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "widgets/file_grid.h"
#include "browse/listing.h"
#include "browse/type_ahead.h"
#include "browse/views.h"
#include "fixture.h"
#include "fixture_input.h"
#include "fixture_menus.h"
#include "fixture_views.h"
#include "places_fixture.h"

namespace {

const std::vector<std::string> item_menu = {
    "Open", "Open With…", "Cut", "Copy", "Rename…", "Move to Trash", "Properties",
    "Open in Terminal"};
const std::vector<std::string> folder_menu = {
    "Open", "Open With…", "Cut", "Copy", "Rename…", "Move to Trash", "Add Bookmark",
    "Properties", "Open in Terminal"};
const std::vector<std::string> space_menu = {"New Folder…", "Paste", "Properties",
                                             "Open in Terminal"};

class Keyboard : public ::testing::Test {
protected:
    TempDir tree{"logs"};
    // The type-ahead pause passes only when a test says so, however loaded the machine.
    HeldClock clock;

    void SetUp() override
    {
        for (int n = 1; n <= 400; n++) {
            char name[32];
            g_snprintf(name, sizeof name, "server-%04d.log", n);
            tree.file(name, "line\n");
        }
        tree.folder("archive");
        ensure_window();
        ASSERT_TRUE(load_and_wait(tree.path, 401));
    }

    void TearDown() override
    {
        close_menus();
        pump_pending();
        if (shown_view() != "grid")
            choose_view("grid");
    }

    // The view shown, with the keyboard focus and a drawn layout.
    GtkWidget *focused_view(const std::string &mode)
    {
        if (shown_view() != mode)
            choose_view(mode);
        GtkWidget *view = shown_widget();
        // The views move their cursor only with the input focus of the display.
        gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(b.window)), GDK_CURRENT_TIME);
        pump_until([] { return gtk_window_is_active(GTK_WINDOW(b.window)); }, 3000);
        gtk_widget_grab_focus(view);
        EXPECT_TRUE(wait_frame(view));
        return view;
    }
};

// Where on the screen a row of the shown view is drawn.
GdkRectangle row_on_screen(GtkWidget *view, int row)
{
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle area = {};
    file_grid_get_item_rect(FILE_GRID(view), path, &area);
    GdkWindow *window = gtk_widget_get_window(view);
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    area.x += x;
    area.y += y;
    return area;
}

GdkPoint menu_origin(GtkMenu *menu)
{
    GdkPoint at = {};
    GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(menu));
    gdk_window_get_origin(gtk_widget_get_window(top), &at.x, &at.y);
    return at;
}

struct MenuKey {
    const char *view;
    const char *key;
    std::vector<std::string> selected; // names, top down
    const std::vector<std::string> *labels;
};

TEST_F(Keyboard, MenuKeysOpenTheMenuOfTheSelectionBelowItsFocusedItem)
{
    const MenuKey cases[] = {
        {"grid", "shift+F10", {"server-0003.log"}, &item_menu},
        {"grid", "Menu", {}, &space_menu},
        {"grid", "Menu", {"archive"}, &folder_menu},
        {"list", "shift+F10", {"server-0002.log", "server-0005.log"}, &item_menu},
        {"list", "shift+F10", {}, &space_menu},
        {"list", "Menu", {"archive"}, &folder_menu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.view) + " " + c.key + " on " + std::to_string(c.selected.size()) +
                     " selected");
        GtkWidget *view = focused_view(c.view);
        select_names(c.selected);
        bool shift = std::string(c.key) == "shift+F10";
        press_key(shift ? GDK_KEY_F10 : GDK_KEY_Menu, shift ? GDK_SHIFT_MASK : GdkModifierType{});
        GtkMenu *menu = wait_menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu_labels(menu), *c.labels);
        // The menu acts on the selection as it was; opening it changed nothing.
        EXPECT_EQ(selected_in_view_order(), c.selected);

        if (!c.selected.empty()) {
            // Below the first selected item, not at the pointer.
            pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(menu)); }, 3000);
            GdkRectangle item = row_on_screen(view, row_of(c.selected.front()));
            GdkPoint at = menu_origin(menu);
            EXPECT_NEAR(at.y, item.y + item.height, 8);
            EXPECT_NEAR(at.x, item.x, 8);
        }
        EXPECT_TRUE(dismiss(menu));
    }
}

TEST_F(Keyboard, TheMenuFromTheKeyboardActsOnTheSelectionOfTheMoment)
{
    focused_view("list");
    select_names({"server-0007.log", "server-0008.log"});
    press_key(GDK_KEY_F10, GDK_SHIFT_MASK);
    GtkMenu *menu = wait_menu();
    ASSERT_NE(menu, nullptr);
    choose(menu, "Copy");
    g_auto(GStrv) uris = gtk_clipboard_wait_for_uris(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(uris, nullptr);
    std::vector<std::string> offered(uris, uris + g_strv_length(uris));
    EXPECT_EQ(offered, (std::vector<std::string>{uri_of(tree / "server-0007.log"),
                                                 uri_of(tree / "server-0008.log")}));
}

TEST_F(Keyboard, APinnedRowOpensItsMenuBelowItself)
{
    std::string pin = uri_of(tree / "archive");
    const char *pins[] = {pin.c_str(), nullptr};
    ASSERT_TRUE(add_pins(pins, 0));
    places_changed(b.volume_monitor, nullptr, nullptr);
    ASSERT_TRUE(wait_frame(GTK_WIDGET(b.window)));
    GtkWidget *row = main_button(place_rows()[1]);
    gtk_widget_grab_focus(row);
    press_key(GDK_KEY_F10, GDK_SHIFT_MASK);
    GtkMenu *menu = wait_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu_labels(menu), std::vector<std::string>{"Remove Bookmark"});
    pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(menu)); }, 3000);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(row), &x, &y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(row, &allocation);
    GdkPoint at = menu_origin(menu);
    EXPECT_NEAR(at.y, y + allocation.y + allocation.height, 8);

    choose(menu, "Remove Bookmark");
    EXPECT_TRUE(pump_until([&] { return b.pins->len == 0; }, 3000));
}

GtkTreePath *view_cursor()
{
    return file_grid_get_cursor(shown_view() == "grid" ? b.grid_view : b.list_view);
}

int cursor_row()
{
    g_autoptr(GtkTreePath) path = view_cursor();
    return path != nullptr ? gtk_tree_path_get_indices(path)[0] : -1;
}

// The tests that run in each view, named after it.
class KeyboardInView : public Keyboard, public testing::WithParamInterface<const char *> {};

TEST_P(KeyboardInView, AListedFolderHasItsCursorOnTheFirstItemAndNothingSelected)
{
    const std::string mode = GetParam();
    focused_view(mode);
    ASSERT_TRUE(load_and_wait(tree.path, 401, FALSE));
    EXPECT_EQ(cursor_row(), 0);
    EXPECT_EQ(selected_in_view_order(), std::vector<std::string>{});
    // The arrows start from there: the first press moves on to the next item and selects it.
    press_key(mode == "grid" ? GDK_KEY_Right : GDK_KEY_Down);
    EXPECT_EQ(cursor_row(), 1);
    EXPECT_EQ(selected_rows(), std::vector<int>{1});
}

// The rows of a folder left behind go in slices and the new rows wait for them:
// the cursor is placed once they are in.
TEST_P(KeyboardInView, AFolderListedAfterALargeOneHasItsCursorOnTheFirstItem)
{
    TempDir large("large"), small("small");
    for (int n = 0; n < 7000; n++)
        large.file("entry-" + std::to_string(n));
    for (const char *name : {"a", "b", "c"})
        small.file(name);
    focused_view(GetParam());
    ASSERT_TRUE(load_and_wait(large.path, 7000));
    ListingWatch watch;
    // Listed in a batch or two, well before the large folder's rows are gone.
    g_autoptr(GFile) folder = g_file_new_for_path(small.path.c_str());
    load(folder, TRUE);
    ASSERT_TRUE(store_emptying());
    ASSERT_TRUE(watch.wait());
    EXPECT_EQ(watch.rows, std::vector<int>{3});
    EXPECT_EQ(cursor_row(), 0);
    EXPECT_EQ(selected_in_view_order(), std::vector<std::string>{});
}

TEST_P(KeyboardInView, ItemsAskedToBeShownGetTheCursorOnTheFirstOfThem)
{
    focused_view(GetParam());
    g_autoptr(GFile) folder = g_file_new_for_path(tree.path.c_str());
    const char *names[] = {"server-0300.log", "server-0120.log", nullptr};
    select_when_listed(folder, names);
    ASSERT_TRUE(load_and_wait(tree.path, 401, FALSE));
    // The selection is made from an idle callback once the rows are in.
    pump_pending();
    EXPECT_EQ(cursor_row(), row_of("server-0120.log"));
    EXPECT_EQ(selected_in_view_order(),
              (std::vector<std::string>{"server-0120.log", "server-0300.log"}));
}

// Typing into a view goes to the first name that starts with the text.
struct Typed {
    std::vector<std::string> bursts; // typed with `pause_ms` between
    guint pause_ms;
    const char *selected; // the one selected name afterwards, or null for none
};

TEST_P(KeyboardInView, TypingANameSelectsTheFirstThatStartsWithIt)
{
    const Typed cases[] = {
        {{"server-025"}, 0, "server-0250.log"},
        {{"SERVER-0399"}, 0, "server-0399.log"},
        {{"ar"}, 0, "archive"},
        // A pause of a second starts a new search instead of extending the old one.
        {{"server-03", "ar"}, 1000, "archive"},
        {{"server-03", "99"}, 999, "server-0399.log"},
        // Text that no name starts with leaves the last match selected.
        {{"server-03", "99"}, 1000, "server-0300.log"},
        {{"server-01x"}, 0, "server-0100.log"},
        // BackSpace takes the last key back; the shorter text is looked for from the top.
        {{"server-04\b3"}, 0, "server-0300.log"},
        {{"server-03x\b\b1"}, 0, "server-0100.log"},
        // A name that holds the text further in is no match.
        {{"0250"}, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bursts.front() + (c.bursts.size() > 1 ? " … " + c.bursts.back() : "") +
                     " after " + std::to_string(c.pause_ms) + " ms");
        focused_view(GetParam());
        select_names({});
        for (size_t i = 0; i < c.bursts.size(); i++) {
            if (i > 0)
                clock.advance(c.pause_ms);
            for (const char *p = c.bursts[i].c_str(); *p != '\0'; p++)
                press_key(*p == '\b' ? GDK_KEY_BackSpace
                                     : gdk_unicode_to_keyval(static_cast<guchar>(*p)));
        }
        EXPECT_EQ(selected_in_view_order(),
                  c.selected != nullptr ? std::vector<std::string>{c.selected}
                                        : std::vector<std::string>{});
        EXPECT_EQ(gtk_widget_is_focus(shown_widget()), TRUE);
        press_key(GDK_KEY_Escape);
        clock.advance(1000);
    }
}

// Typed from the keyboard: Shift is pressed and let go around each capital and
// underscore, and typing goes on through it.
TEST_P(KeyboardInView, NamesTypedWithShiftFromTheKeyboard)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    TempDir names{"names"};
    for (const char *name : {"Ärger.txt", "README.md", "Tax Return.pdf", "taxes.ods", "_underscore",
                             "eva_notes.txt", "evaluation.txt"})
        names.file(name, "x");
    ASSERT_TRUE(load_and_wait(names.path, 7));
    const struct {
        const char *typed;
        const char *selected;
    } cases[] = {
        {"READ", "README.md"},  {"Tax R", "Tax Return.pdf"}, {"eva_n", "eva_notes.txt"},
        {"TAXES", "taxes.ods"}, {"_u", "_underscore"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        focused_view(GetParam());
        select_names({});
        ASSERT_TRUE(xdotool({"type", c.typed}));
        sync_display();
        EXPECT_EQ(selected_in_view_order(), std::vector<std::string>{c.selected});
        press_key(GDK_KEY_Escape);
        clock.advance(1000);
    }
}

// Once no name starts with the text, a longer text is not looked for: no name
// can start with it. Taking keys back searches again.
TEST_P(KeyboardInView, ATextNoNameStartsWithIsNotSearchedForAsItGrows)
{
    focused_view(GetParam());
    select_names({});
    auto type = [](const std::string &text) {
        for (char c : text)
            press_key(c == '\b' ? GDK_KEY_BackSpace
                                : gdk_unicode_to_keyval(static_cast<guchar>(c)));
    };
    type("server-05");
    ASSERT_EQ(selected_in_view_order(), std::vector<std::string>{"server-0001.log"});
    guint64 after_miss = type_ahead_comparisons();
    type("123456");
    EXPECT_EQ(type_ahead_comparisons(), after_miss);
    EXPECT_EQ(selected_in_view_order(), std::vector<std::string>{"server-0001.log"});
    // Back to "server-0", which had its match: still nothing to search.
    type("\b\b\b\b\b\b\b");
    EXPECT_EQ(type_ahead_comparisons(), after_miss);
    type("4");
    EXPECT_GT(type_ahead_comparisons(), after_miss);
    EXPECT_EQ(selected_in_view_order(), std::vector<std::string>{"server-0400.log"});
    press_key(GDK_KEY_Escape);
}

// A click in the view, or the focus leaving it, ends the search: what is typed
// next starts a new one.
TEST_P(KeyboardInView, AClickOrTheFocusLeavingEndsTheSearch)
{
    const struct {
        const char *name;
        std::function<void(GtkWidget *view)> interrupt;
    } cases[] = {
        {"a click on the match",
         [](GtkWidget *view) {
             GdkRectangle at = row_on_screen(view, row_of("server-0300.log"));
             pointer_to({at.x + at.width / 2, at.y + at.height / 2});
             xdotool({"click", "1"});
             sync_display();
         }},
        {"the focus in the entry and back",
         [](GtkWidget *view) {
             gtk_widget_grab_focus(GTK_WIDGET(b.location_entry));
             gtk_widget_grab_focus(view);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GtkWidget *view = focused_view(GetParam());
        select_names({});
        for (char ch : std::string("server-03"))
            press_key(gdk_unicode_to_keyval(static_cast<guchar>(ch)));
        ASSERT_EQ(selected_in_view_order(), std::vector<std::string>{"server-0300.log"});
        c.interrupt(view);
        for (char ch : std::string("ar"))
            press_key(gdk_unicode_to_keyval(static_cast<guchar>(ch)));
        EXPECT_EQ(selected_in_view_order(), std::vector<std::string>{"archive"});
        press_key(GDK_KEY_Escape);
        clock.advance(1000);
    }
}

// What the view shown was given: the keyvals of the key presses that reached it.
struct KeyvalsSeen {
    std::vector<guint> keyvals;
    GtkWidget *view;
    gulong handler;

    explicit KeyvalsSeen(GtkWidget *widget) : view(widget)
    {
        handler = g_signal_connect(
            view, "key-press-event", G_CALLBACK(+[](GtkWidget *, GdkEventKey *event, gpointer out) {
                static_cast<KeyvalsSeen *>(out)->keyvals.push_back(event->keyval);
                return FALSE;
            }),
            this);
    }
    ~KeyvalsSeen() { g_signal_handler_disconnect(view, handler); }
    KeyvalsSeen(const KeyvalsSeen &) = delete;
    KeyvalsSeen &operator=(const KeyvalsSeen &) = delete;
};

// Ctrl with the key that is "a" on a US keyboard, through the X server, while
// the Russian group makes its keyval "ф".
TEST_P(KeyboardInView, CtrlAWithARussianGroupActiveSelectsAll)
{
    GtkWidget *view = focused_view(GetParam());
    select_names({"server-0002.log"});
    RussianGroup russian;
    ASSERT_TRUE(russian.ready) << "setxkbmap (x11-xkb-utils, tools/setup.sh) gave no Russian group";
    guint key = RussianGroup::keycode_of(GDK_KEY_a, 1);
    ASSERT_NE(key, 0u);
    KeyvalsSeen seen(view);
    ASSERT_TRUE(xdotool({"key", "ctrl+" + std::to_string(key)}));
    sync_display();
    ASSERT_FALSE(seen.keyvals.empty()) << "the key did not reach the view";
    EXPECT_EQ(seen.keyvals.back(), static_cast<guint>(GDK_KEY_Cyrillic_ef));
    EXPECT_EQ(selected_rows().size(), 401u);
}

TEST_P(KeyboardInView, CtrlCWithARussianGroupActiveCopiesTheSelection)
{
    focused_view(GetParam());
    select_names({"server-0007.log", "server-0008.log"});
    RussianGroup russian;
    ASSERT_TRUE(russian.ready) << "setxkbmap (x11-xkb-utils, tools/setup.sh) gave no Russian group";
    guint key = RussianGroup::keycode_of(GDK_KEY_c, 1);
    ASSERT_NE(key, 0u);
    ASSERT_TRUE(xdotool({"key", "ctrl+" + std::to_string(key)}));
    sync_display();
    g_auto(GStrv) uris = gtk_clipboard_wait_for_uris(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(uris, nullptr);
    std::vector<std::string> offered(uris, uris + g_strv_length(uris));
    EXPECT_EQ(offered, (std::vector<std::string>{uri_of(tree / "server-0007.log"),
                                                 uri_of(tree / "server-0008.log")}));
}

INSTANTIATE_TEST_SUITE_P(Views, KeyboardInView, testing::Values("grid", "list"),
                         [](const testing::TestParamInfo<const char *> &instance) {
                             return std::string(instance.param);
                         });

TEST_F(Keyboard, SpaceAndCommandKeysKeepTheirMeaning)
{
    focused_view("list");
    select_names({});
    // Delete during a search still trashes what the search selected.
    for (char c : std::string("server-0400"))
        press_key(gdk_unicode_to_keyval(static_cast<guchar>(c)));
    ASSERT_EQ(selected_in_view_order(), std::vector<std::string>{"server-0400.log"});
    press_key(GDK_KEY_Delete);
    EXPECT_TRUE(pump_until([&] { return !exists(tree / "server-0400.log"); }));
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
