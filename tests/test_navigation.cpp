// Back, Forward, the location entry and the ancestors menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browse/listing.h"
#include "browse/views.h"
#include "widgets/file_grid.h"
#include "fixture.h"
#include "fixture_input.h"
#include "fixture_menus.h"

namespace {

// Exercises the history buttons, the location entry and the ancestors menu of one browser window
// that the tests share. Its history grows from test to test, so each test takes a snapshot of the
// URIs and the index and compares against that. A load changes the current location at once, while
// rows or an error dialog arrive later from the main loop, which is why checks of the listing pump
// events first. TearDown demands that no error is showing, so a test that provokes one has to
// close it.
std::string parse_name(GFile *file)
{
    g_autofree char *name = g_file_get_parse_name(file);
    return name;
}

// Counts loads by the cancellable that each one replaces; holding a reference keeps
// a new one from reusing the old one's address.
struct LoadWatch {
    // Taken at construction, so a watch has to be made right before the action it measures. Once a
    // load has replaced the cancellable, loaded() stays true.
    GCancellable *seen = G_CANCELLABLE(g_object_ref(b.load_cancellable));
    ~LoadWatch() { g_object_unref(seen); }
    bool loaded() const { return b.load_cancellable != seen; }
};

// Finds the button by its place in the layout: the first child of the custom title in the header
// bar that holds the Back button. Returns null if that container is empty, and depends on this
// nesting staying as it is.
GtkButton *path_button()
{
    GtkWidget *header = gtk_widget_get_parent(GTK_WIDGET(b.back_button));
    GtkWidget *title = gtk_header_bar_get_custom_title(GTK_HEADER_BAR(header));
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(title));
    return children != nullptr ? GTK_BUTTON(children->data) : nullptr;
}

// Clicks the button and pumps events for up to three seconds until exactly one menu is showing. It
// returns null when there is none or more than one, so callers assert on the result before using
// it.
GtkMenu *open_path_menu()
{
    gtk_button_clicked(path_button());
    GtkMenu *menu = nullptr;
    pump_until([&] {
        auto menus = shown_menus();
        menu = menus.size() == 1 ? menus[0] : nullptr;
        return menu != nullptr;
    }, 3000);
    return menu;
}

// Waits until the load of the location just loaded has ended, either in rows or
// in an error dialog; a second dialog would have come by then.
void settle()
{
    EXPECT_TRUE(pump_until(listing_settled, 20000));
}

// Clicks `widget` for real and waits until GTK has had the release, whether a
// widget took it or not.
bool click_delivered(GtkWidget *widget)
{
    bool released = false;
    gdk_event_handler_set(
        [](GdkEvent *event, gpointer seen) {
            if (event->type == GDK_BUTTON_RELEASE)
                *static_cast<bool *>(seen) = true;
            gtk_main_do_event(event);
        },
        &released, nullptr);
    click_middle(widget, 1);
    bool delivered = pump_until([&] { return released; });
    // Back to what GTK itself hands every event to.
    gdk_event_handler_set([](GdkEvent *event, gpointer) { gtk_main_do_event(event); }, nullptr,
                          nullptr);
    return delivered;
}

class Navigation : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
    }
    void TearDown() override
    {
        close_menus();
        // Checked before the dialogs are closed, so an error that a test did not expect or clean
        // up makes that test fail.
        EXPECT_TRUE(error_texts().empty());
        close_error_dialogs();
    }
};

// Runs first, while the history holds only what the tests put there.
TEST_F(Navigation, BackAndForwardWalkTheHistoryWithoutChangingIt)
{
    // The folders hold one, two and three files, so the row count alone tells which of them has
    // been listed.
    TempDir one, two, three;
    one.file("1");
    two.file("1");
    two.file("2");
    three.file("1");
    three.file("2");
    three.file("3");
    ASSERT_TRUE(load_and_wait(one.path, 1));
    ASSERT_TRUE(load_and_wait(two.path, 2));
    ASSERT_TRUE(load_and_wait(three.path, 3));
    auto before = history_uris();
    guint last = b.history_index;
    // The newest load must be the last entry; that is what makes Forward insensitive here and
    // `last - 1` the entry for the second folder.
    ASSERT_EQ(last + 1, b.history->len);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));

    gtk_button_clicked(b.back_button);
    EXPECT_TRUE(showing(two.path));
    EXPECT_TRUE(wait_rows(2));
    EXPECT_EQ(b.history_index, last - 1);
    EXPECT_EQ(history_uris(), before);
    EXPECT_EQ(gtk_entry_get_text(b.location_entry), two.path);
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.back_button)));
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));

    gtk_button_clicked(b.back_button);
    EXPECT_TRUE(showing(one.path));
    EXPECT_TRUE(wait_rows(1));
    gtk_button_clicked(b.forward_button);
    EXPECT_TRUE(showing(two.path));
    EXPECT_TRUE(wait_rows(2));
    gtk_button_clicked(b.forward_button);
    EXPECT_TRUE(showing(three.path));
    EXPECT_TRUE(wait_rows(3));
    EXPECT_EQ(b.history_index, last);
    EXPECT_EQ(history_uris(), before);
    EXPECT_EQ(gtk_entry_get_text(b.location_entry), three.path);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));

    // All the way back: the oldest entry leaves Back insensitive.
    while (gtk_widget_get_sensitive(GTK_WIDGET(b.back_button))) {
        guint index = b.history_index;
        gtk_button_clicked(b.back_button);
        // Stops the loop if a click does not move the index; without it, a Back button that stayed
        // sensitive would keep the loop running for ever.
        ASSERT_EQ(b.history_index, index - 1);
        // Lets each older location finish, in rows or in an error, before the next step. Such
        // errors belong to the old entries and are closed after the loop.
        settle();
    }
    EXPECT_EQ(b.history_index, 0u);
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));
    EXPECT_EQ(history_uris(), before);
    close_error_dialogs();
    // Clicks without pumping events between the steps, so unfinished loads are overtaken by newer
    // ones. Only the last folder has to arrive, and its three rows show that no earlier listing
    // got mixed in.
    while (gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)))
        gtk_button_clicked(b.forward_button);
    EXPECT_TRUE(showing(three.path));
    EXPECT_TRUE(wait_rows(3));
    EXPECT_EQ(b.history_index, last);
    EXPECT_EQ(history_uris(), before);
}

// One way to reach a new location that records history, from the folder `from`.
struct Move {
    const char *name;
    // Returns nothing because the implementations use fatal assertions, which need a void
    // function. Such a failure ends only the helper; the caller then notices that the target is
    // not showing.
    void (*go)(const std::string &target);
};

// Activating the entry has the effect of pressing Enter in it, without needing the keyboard focus.
void by_typing(const std::string &target)
{
    gtk_entry_set_text(b.location_entry, target.c_str());
    gtk_widget_activate(GTK_WIDGET(b.location_entry));
}

// Looks for the item whose label is the full path of the target. Without a match the menu is
// dismissed, so that it does not stay open for the steps that follow.
void by_ancestor_menu(const std::string &target)
{
    GtkMenu *menu = open_path_menu();
    ASSERT_NE(menu, nullptr);
    for (GtkMenuItem *item : menu_items(menu))
        if (target == gtk_menu_item_get_label(item)) {
            choose(menu, item);
            return;
        }
    ADD_FAILURE() << target << " is not in the ancestors menu";
    dismiss(menu);
}

// The target must be a child of the folder shown, since only its last path component is compared.
// The position in listed_names is used as the row number, so that list has to follow the order of
// the model. The -1 ends the argument list of indices.
void by_opening_folder(const std::string &target)
{
    g_autofree char *name = g_path_get_basename(target.c_str());
    auto names = listed_names();
    for (size_t row = 0; row < names.size(); row++)
        if (names[row] == name) {
            g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(static_cast<int>(row), -1);
            file_grid_item_activated(b.grid_view, path);
            return;
        }
    ADD_FAILURE() << name << " is not listed";
}

TEST_F(Navigation, NewLocationAfterBackDropsTheForwardEntries)
{
    TempDir root;
    root.folder("one/next");
    root.folder("two");
    const Move moves[] = {
        {"typing", by_typing},
        {"ancestor menu", by_ancestor_menu},
        {"opening a folder", by_opening_folder},
    };
    // One target for each move, all starting from `one`: typing can go anywhere, the menu needs an
    // ancestor, and opening needs a folder that is listed there.
    const std::string targets[] = {root / "one/next", root.path, root / "one/next"};

    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(moves[i].name);
        ASSERT_TRUE(load_and_wait(root / "one", 1));
        ASSERT_TRUE(load_and_wait(root / "two", 0));
        gtk_button_clicked(b.back_button);
        ASSERT_TRUE(showing(root / "one"));
        ASSERT_TRUE(wait_rows(1));
        // After one step back the history ends in `one`, `two`, with the index at `one`. Dropping
        // `two` and adding the target gives the list expected after the move, one entry further
        // on.
        auto kept = history_uris();
        kept.pop_back();
        guint index = b.history_index;

        moves[i].go(targets[i]);
        ASSERT_TRUE(pump_until([&] { return showing(targets[i]); }));
        settle();
        kept.push_back(uri_of(targets[i]));
        EXPECT_EQ(history_uris(), kept);
        EXPECT_EQ(b.history_index, index + 1);
        EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));
        EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.back_button)));
    }
}

TEST_F(Navigation, TypingTheShownLocationReloadsWithoutAHistoryEntry)
{
    TempDir tree;
    tree.file("first");
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    // Any spelling of the same folder.
    for (std::string text : {tree.path, uri_of(tree.path), tree.path + "/", tree.path + "/."}) {
        SCOPED_TRACE(text);
        auto before = history_uris();
        guint index = b.history_index;
        // The text's length makes each file name new: for a path of n characters the four
        // spellings have n, at least n + 7, n + 1 and n + 2.
        tree.file("added-" + std::to_string(text.size()));
        // No events have been pumped since the file was written, so the count still lacks it and
        // one more row is expected.
        int rows = row_count() + 1;
        LoadWatch watch;
        by_typing(text);
        // Checked straight after typing with no events pumped, so a load set off by the folder
        // monitor cannot be mistaken for this one.
        EXPECT_TRUE(watch.loaded());
        EXPECT_TRUE(wait_rows(rows));
        EXPECT_EQ(history_uris(), before);
        EXPECT_EQ(b.history_index, index);
        // Whatever spelling was typed, the entry goes back to the plain path.
        EXPECT_EQ(gtk_entry_get_text(b.location_entry), tree.path);
    }
}

// Tries the listing directly to learn the message that GIO gives, or returns an empty string when
// it succeeds.
std::string gio_message(GFile *location)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFileEnumerator) enumerator = g_file_enumerate_children(
        location, "standard::name", G_FILE_QUERY_INFO_NONE, nullptr, &error);
    return error != nullptr ? error->message : "";
}

TEST_F(Navigation, TypedMissingPathBecomesCurrentAndBackStillWorks)
{
    TempDir tree;
    tree.file("only");
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    auto before = history_uris();
    std::string missing = tree / "missing/deeper";
    g_autoptr(GFile) location = g_file_new_for_path(missing.c_str());

    by_typing(missing);
    // True at once: the location becomes current before it is known whether it can be listed.
    EXPECT_TRUE(showing(missing));
    ASSERT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
    // Waiting on after the first dialog lets the comparison below catch a second one.
    settle();
    EXPECT_EQ(error_texts(), std::vector<std::string>{gio_message(location)});
    EXPECT_EQ(row_count(), 0);
    before.push_back(uri_of(missing));
    EXPECT_EQ(history_uris(), before);
    EXPECT_EQ(b.history_index + 1, b.history->len);
    EXPECT_EQ(gtk_entry_get_text(b.location_entry), missing);
    close_error_dialogs();

    ASSERT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.back_button)));
    gtk_button_clicked(b.back_button);
    EXPECT_TRUE(showing(tree.path));
    EXPECT_TRUE(wait_rows(1));
    // The missing location keeps its history entry, so it is still reachable with Forward after
    // the step back.
    EXPECT_EQ(history_uris(), before);
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));
    EXPECT_TRUE(error_dialogs().empty());
}

// Whatever is typed ends in a listing or in exactly one error dialog, and the
// ancestors menu of the result still opens.
TEST_F(Navigation, BadInputEndsInAListingOrOneError)
{
    TempDir start;
    ASSERT_TRUE(load_and_wait(start.path, 0));
    std::string long_path;
    while (long_path.size() < 6000)
        long_path += "/korvane-segment";
    const std::string inputs[] = {
        "", "   ", "relative/path", "nosuchscheme://x/y", long_path, "\x01garbage", "~",
        "file:///nonexistent", "/", "sftp://", "://", "file://", "~nosuchuser-korvane/x",
    };

    for (const std::string &text : inputs) {
        SCOPED_TRACE("typed: " + text.substr(0, 40));
        // Text that names no location is refused with one message, and nothing is loaded.
        if (text.find_first_not_of(" ") == std::string::npos ||
            (text[0] != '/' && text[0] != '~' && g_uri_peek_scheme(text.c_str()) == nullptr)) {
            g_autoptr(GFile) shown = G_FILE(g_object_ref(b.current));
            by_typing(text);
            EXPECT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
            settle();
            EXPECT_EQ(error_texts().size(), 1u);
            EXPECT_TRUE(g_file_equal(b.current, shown));
            EXPECT_EQ(gtk_entry_get_text(b.location_entry), text);
            close_error_dialogs();
            continue;
        }
        g_autoptr(GFile) expected = g_file_parse_name(text.c_str());
        // What GIO says about listing it, asked directly.
        g_autoptr(GError) error = nullptr;
        int rows = 0;
        {
            g_autoptr(GFileEnumerator) enumerator = g_file_enumerate_children(
                expected, "standard::name,standard::is-hidden", G_FILE_QUERY_INFO_NONE, nullptr,
                &error);
            while (enumerator != nullptr) {
                g_autoptr(GFileInfo) info = g_file_enumerator_next_file(enumerator, nullptr, nullptr);
                if (info == nullptr)
                    break;
                rows += g_file_info_get_is_hidden(info) ? 0 : 1;
            }
        }

        by_typing(text);
        EXPECT_TRUE(g_file_equal(b.current, expected));
        EXPECT_EQ(gtk_entry_get_text(b.location_entry), parse_name(expected));
        if (error != nullptr) {
            EXPECT_TRUE(pump_until([] { return !error_dialogs().empty(); }, 15000));
            settle();
            auto texts = error_texts();
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_FALSE(texts[0].empty());
            EXPECT_EQ(row_count(), 0);
        } else {
            EXPECT_TRUE(wait_rows(rows));
            EXPECT_TRUE(error_dialogs().empty());
        }
        close_error_dialogs();

        GtkMenu *menu = open_path_menu();
        ASSERT_NE(menu, nullptr);
        auto items = menu_labels(menu);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back(), parse_name(expected));
        EXPECT_TRUE(dismiss(menu));
    }
    TempDir end;
    ASSERT_TRUE(load_and_wait(end.path, 0));
}

// ---- The ancestors menu ------------------------------------------------------------------

struct MenuCase {
    std::string location; // a path, or a URI
    // In menu order, from the root down to the location itself.
    std::vector<std::string> labels;
};

// Only a leading slash marks a path. The caller owns the returned reference.
GFile *location_file(const std::string &location)
{
    return location[0] == '/' ? g_file_new_for_path(location.c_str())
                              : g_file_new_for_uri(location.c_str());
}

TEST_F(Navigation, AncestorsMenuListsEveryFolderFromTheRoot)
{
    TempDir tree;
    tree.folder("a/b/c");
    std::vector<std::string> deep{"/"};
    {
        std::string prefix;
        g_auto(GStrv) parts = g_strsplit((tree / "a/b/c").c_str(), "/", -1);
        for (char **part = parts; *part != nullptr; part++)
            if (**part != '\0')
                deep.push_back(prefix += std::string("/") + *part);
    }
    const MenuCase cases[] = {
        {tree / "a/b/c", deep},
        {"/", {"/"}},
        {"trash:///", {"trash:///"}},
        {"sftp://user@example.invalid/home/u/docs",
         {"sftp://user@example.invalid/", "sftp://user@example.invalid/home",
          "sftp://user@example.invalid/home/u", "sftp://user@example.invalid/home/u/docs"}},
    };

    for (const MenuCase &c : cases) {
        SCOPED_TRACE(c.location);
        g_autoptr(GFile) location = location_file(c.location);
        load(location, TRUE);
        auto before = history_uris();

        GtkMenu *menu = open_path_menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu_labels(menu), c.labels);
        auto items = menu_items(menu);
        ASSERT_FALSE(items.empty());
        // The last item holds the folder shown.
        auto *last = G_FILE(g_object_get_data(G_OBJECT(items.back()), "folder"));
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(g_file_equal(last, location));

        // Dismissed: the menu goes, and with it every folder it alone held.
        std::vector<gpointer> folders;
        for (size_t i = 0; i + 1 < items.size(); i++)
            folders.push_back(g_object_get_data(G_OBJECT(items[i]), "folder"));
        for (gpointer &folder : folders)
            g_object_add_weak_pointer(G_OBJECT(folder), &folder);
        EXPECT_TRUE(dismiss(menu));
        EXPECT_TRUE(pump_until([&] {
            return std::all_of(folders.begin(), folders.end(),
                               [](gpointer folder) { return folder == nullptr; });
        }));
        for (gpointer &folder : folders) {
            EXPECT_EQ(folder, nullptr);
            if (folder != nullptr)
                g_object_remove_weak_pointer(G_OBJECT(folder), &folder);
        }
        EXPECT_EQ(history_uris(), before);
        EXPECT_TRUE(g_file_equal(b.current, location));
    }
    // Ends the listing or mount attempt of the last location before its answer
    // arrives, which then shows nothing.
    Finalized abandoned(b.load_cancellable);
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    EXPECT_TRUE(abandoned.wait(30000));
    EXPECT_TRUE(error_dialogs().empty());
}

TEST_F(Navigation, ChoosingAnAncestorLoadsItAndTheCurrentOneReloads)
{
    TempDir tree;
    tree.folder("a/b/c");
    tree.file("a/b/c/leaf");
    tree.file("a/sibling");
    // This load also puts the folder at the end of the history, so the later move up appends an
    // entry without cutting any off.
    ASSERT_TRUE(load_and_wait(tree / "a/b/c", 1));

    // The folder shown, chosen again: a reload without a history entry.
    {
        auto before = history_uris();
        LoadWatch watch;
        GtkMenu *menu = open_path_menu();
        ASSERT_NE(menu, nullptr);
        // Attached while the menu still exists, so that its destruction can be seen after the
        // choice.
        MenuWatch closed(menu);
        choose(menu, menu_items(menu).back());
        EXPECT_TRUE(watch.loaded());
        EXPECT_TRUE(showing(tree / "a/b/c"));
        EXPECT_TRUE(wait_rows(1));
        EXPECT_EQ(history_uris(), before);
        EXPECT_TRUE(closed.destroyed);
        EXPECT_TRUE(shown_menus().empty());
    }

    // Two levels up: a new history entry, and Back returns.
    {
        auto before = history_uris();
        GtkMenu *menu = open_path_menu();
        ASSERT_NE(menu, nullptr);
        auto items = menu_items(menu);
        // Guards the unsigned subtraction below. Counting from the end, the items are c, b and a,
        // so the third from last is `a` however deep the temporary folder lies.
        ASSERT_GE(items.size(), 3u);
        GtkMenuItem *target = items[items.size() - 3];
        ASSERT_EQ(std::string(gtk_menu_item_get_label(target)), tree / "a");
        MenuWatch closed(menu);
        choose(menu, target);
        EXPECT_TRUE(showing(tree / "a"));
        // The two rows are the folder `b` and the file `sibling`.
        EXPECT_TRUE(wait_rows(2));
        before.push_back(uri_of(tree / "a"));
        EXPECT_EQ(history_uris(), before);
        EXPECT_EQ(b.history_index + 1, b.history->len);
        EXPECT_EQ(gtk_entry_get_text(b.location_entry), tree / "a");
        EXPECT_TRUE(closed.destroyed);

        gtk_button_clicked(b.back_button);
        EXPECT_TRUE(showing(tree / "a/b/c"));
        EXPECT_TRUE(wait_rows(1));
    }
}

// A real pointer click on an insensitive history button reaches nothing; the
// handler's unchecked step relies on that.
TEST_F(Navigation, InsensitiveHistoryButtonIgnoresARealClick)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    TempDir one, two;
    two.file("x");
    ASSERT_TRUE(load_and_wait(one.path, 0));
    ASSERT_TRUE(load_and_wait(two.path, 1));
    gtk_window_present(GTK_WINDOW(b.window));
    ASSERT_TRUE(pump_until([] { return gtk_widget_get_mapped(GTK_WIDGET(b.forward_button)); }));
    // Painted, and so mapped on the server, where the clicks arrive.
    ASSERT_TRUE(wait_frame(GTK_WIDGET(b.window)));
    gdk_display_sync(gdk_display_get_default());

    auto press = [](GtkButton *button) { ASSERT_TRUE(click_delivered(GTK_WIDGET(button))); };

    auto before = history_uris();
    guint index = b.history_index;
    ASSERT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));
    press(b.forward_button);
    EXPECT_EQ(b.history_index, index);
    EXPECT_TRUE(showing(two.path));

    press(b.back_button);
    EXPECT_EQ(b.history_index, index - 1);
    EXPECT_TRUE(showing(one.path));
    EXPECT_EQ(history_uris(), before);
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));
    press(b.forward_button);
    EXPECT_TRUE(showing(two.path));
    EXPECT_TRUE(wait_rows(1));
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
