// The pin list: the pins file, adding, moving and removing pins, failed
// saves, and "Add Bookmark" in the views' context menu.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "widgets/file_grid.h"
#include "browse/listing.h"
#include "fixture_views.h"
#include "ops/commands.h"
#include "places_fixture.h"

namespace {

// Exercises the pin list by direct calls and by real clicks in the context menu: how the pins file
// is read, how pins are added, moved and removed, and how a failed save is undone. The tests share
// one process, one window and one list, so a test sets the list it needs and some put the old one
// back. A "stale" pins file shows whether a save took place, and comparing row pointers shows
// whether the sidebar was rebuilt. The start-up test relies on gtest running tests in the order
// they are defined, since it needs a process without a window.
const std::string A = "file:///pins/a", B = "file:///pins/b", C = "file:///pins/c",
                  D = "file:///pins/d", E = "file:///pins/e", X = "file:///pins/x";

// Start-up runs once per process, so this test must come first.
TEST(StartUp, ReadsThePinFileBeforeTheFirstSidebar)
{
    ASSERT_EQ(b.window, nullptr);
    // Holds an empty line, a repeat, a line without a scheme and the home folder, and ends without
    // a line feed. Three of these lines survive.
    write_pin_file(A + "\n\n" + A + "\n/plain/path\n" + home_uri() + "\n" + B);
    ensure_window();

    EXPECT_EQ(pins(), (std::vector<std::string>{A, home_uri(), B}));
    auto labels = place_labels();
    // Guards the range of five labels taken below.
    ASSERT_GE(labels.size(), 5u);
    // "Home" is the fixed first row; "home" is the pin for the same folder, which reading keeps
    // although adding would skip it.
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 5),
              (std::vector<std::string>{"Home", "a", "home", "b", "Trash"}));
    EXPECT_TRUE(error_texts().empty());

    // The home folder is never added, but the save still writes the list as
    // held, so the dropped lines are gone from the file now.
    std::string home = home_uri();
    const char *uris[] = {home.c_str(), nullptr};
    // The result is TRUE although no pin was added: it reports the save, not a change.
    EXPECT_TRUE(add_pins(uris, 0));
    EXPECT_EQ(pins(), (std::vector<std::string>{A, home_uri(), B}));
    EXPECT_EQ(pin_file(), lines({A, home_uri(), B}));
}

struct ReadCase {
    const char *name;
    std::string text;
    std::vector<std::string> expected;
};

TEST(PinFile, ReadsLinesWithASchemeOnceEach)
{
    // A scheme starts with a letter and ends at a colon, so ":colon" and "1abc:" are dropped while
    // "x-y.z+1:rest" stays. Nothing is trimmed: a carriage return or a trailing space becomes part
    // of the URI, and a leading space spoils the scheme.
    const ReadCase cases[] = {
        {"example", A + "\n\n" + A + "\n/plain/path\n" + B + "\n", {A, B}},
        {"last line without line feed", A + "\n" + B, {A, B}},
        {"carriage return kept", A + "\r\n" + B + "\r\n", {A + "\r", B + "\r"}},
        {"spaces kept, leading space is no scheme", " " + A + "\n" + B + " \n", {B + " "}},
        {"any scheme", "sftp://host/x\ntrash:///\nx-y.z+1:rest\n",
         {"sftp://host/x", "trash:///", "x-y.z+1:rest"}},
        {"no scheme", "relative/path\n:colon\n1abc:digit first\n~/home\n\n", {}},
        {"repeats compared exactly", A + "\n" + A + "/\n" + A + "\n", {A, A + "/"}},
        {"home kept", home_uri() + "\n", {home_uri()}},
        {"empty", "", {}},
    };
    for (const auto &c : cases) {
        // The array frees its strings, so whatever is put into it must be allocated with GLib.
        g_autoptr(GPtrArray) list = g_ptr_array_new_with_free_func(g_free);
        read_pin_text(list, c.text.c_str());
        std::vector<std::string> got;
        for (guint i = 0; i < list->len; i++)
            got.emplace_back(static_cast<const char *>(g_ptr_array_index(list, i)));
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(PinFile, MissingOrUnreadableLeavesTheListEmptyWithoutAWord)
{
    ensure_window();
    // The list is shared with the later tests, so it is put back at the end.
    auto kept = pins();
    remove_tree(config_dir());

    // Emptied first, because reading adds to what the list holds and old pins would hide the
    // result.
    set_pin_list({});
    read_pins();
    EXPECT_TRUE(pins().empty());

    // A directory where the file should be cannot be read either.
    g_mkdir_with_parents(pin_file_path().c_str(), 0700);
    read_pins();
    EXPECT_TRUE(pins().empty());
    EXPECT_TRUE(error_texts().empty());

    // Also removes the directory that took the place of the pins file, so that later tests can
    // write the file again.
    remove_tree(config_dir());
    set_pin_list(kept);
}

// What the list already holds counts as a repeat too, and the first of many
// repeats keeps its place.
TEST(PinFile, ReadingAppendsOnlyWhatTheListLacks)
{
    g_autoptr(GPtrArray) list = g_ptr_array_new_with_free_func(g_free);
    // Held before the reading starts, so each B in the text below counts as a repeat.
    g_ptr_array_add(list, g_strdup(B.c_str()));
    std::string text;
    std::vector<std::string> expected{B};
    for (int i = 0; i < 3000; i++) {
        std::string uri = A + "/" + std::to_string(i);
        // Each round brings one new URI and two repeats. Round 5 writes A/5, B and A/2, and only
        // A/5 is added. The result is B followed by 3000 URIs in order.
        text += uri + "\n" + B + "\n" + A + "/" + std::to_string(i / 2) + "\n";
        expected.push_back(uri);
    }
    read_pin_text(list, text.c_str());
    std::vector<std::string> got;
    for (guint i = 0; i < list->len; i++)
        got.emplace_back(static_cast<const char *>(g_ptr_array_index(list, i)));
    EXPECT_EQ(got, expected);
}

struct SizeCase {
    const char *name;
    std::string text;
    std::vector<std::string> expected; // empty: refused
};

// Far beyond any real list, a pins file is refused whole: nothing of it is
// shown, and it stays on disk as it was until the user changes a pin.
TEST(PinFile, AFileOverOneMebibyteIsRefusedAndLeftAsItIs)
{
    ensure_window();
    close_error_dialogs();
    auto kept = pins();
    const gsize mib = 1024 * 1024;
    // Filled up with a last line that has no scheme, so only the size decides.
    auto padded = [](std::string text, gsize size) {
        text.resize(size, 'x');
        return text;
    };
    const SizeCase cases[] = {
        {"exactly 1 MiB", padded(A + "\n" + B + "\n", mib), {A, B}},
        {"one byte more", padded(A + "\n" + B + "\n", mib + 1), {}},
        {"one line of 10 MiB", A + std::string(10 * mib, 'x'), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_pin_file(c.text);
        set_pin_list({});
        read_pins();
        // Sizes first: a failure must not print megabytes.
        EXPECT_EQ(pins().size(), c.expected.size());
        EXPECT_TRUE(pins() == c.expected);
        auto texts = error_texts();
        if (c.expected.empty()) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find(pin_file_path()), std::string::npos) << texts[0];
            EXPECT_NE(texts[0].find("larger than 1 MiB"), std::string::npos) << texts[0];
        } else {
            EXPECT_TRUE(texts.empty());
        }
        // Reading and the dialog's answer are synchronous: a write would be done once it is gone.
        close_error_dialogs();
        ASSERT_TRUE(pump_until([] { return error_dialogs().empty(); }));
        EXPECT_TRUE(pin_file() == c.text) << "the pins file was changed";
    }

    // Changing a pin is what replaces it.
    const char *uris[] = {X.c_str(), nullptr};
    EXPECT_TRUE(add_pins(uris, 0));
    EXPECT_EQ(pin_file(), lines({X}));
    EXPECT_TRUE(error_texts().empty());
    set_pin_list(kept);
}

TEST(PinFile, SavingCreatesAPrivateDirectoryAndWritesEveryLine)
{
    ensure_window();
    // Saving has to create the directory itself; an existing one would keep the mode it has.
    remove_tree(config_dir());
    set_pin_list({A, B + "\r"});
    ASSERT_TRUE(save_pins());
    struct stat info {};
    ASSERT_EQ(stat(config_dir().c_str(), &info), 0);
    // The mask removes the file type and keeps the permission and special bits. 0700 lets the
    // owner in and nobody else.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(pin_file(), A + "\n" + B + "\r\n");

    // An empty list leaves the file in place, empty.
    set_pin_list({});
    ASSERT_TRUE(save_pins());
    EXPECT_EQ(pin_file(), "");
}

struct AddCase {
    std::vector<std::string> before;
    // A gap in the list as it is before the change, from 0 up to its length.
    guint position;
    std::vector<std::string> given; // "~" stands for the home folder's URI
    std::vector<std::string> after;
};

TEST(AddPins, PlacesTheGivenUrisSideBySideAtTheGap)
{
    ensure_window();
    // In the first case A leaves its old place and the gap stays between C and D, so A and X land
    // there: B, C, A, X, D. In the second, D and B are both taken out and stand with X right after
    // A. The home folder is skipped, and a URI given twice goes in once.
    const AddCase cases[] = {
        {{A, B, C, D}, 3, {A, X}, {B, C, A, X, D}},
        {{A, B, C, D, E}, 1, {D, B, X}, {A, D, B, X, C, E}},
        {{A, B, C}, 0, {X, C}, {X, C, A, B}},
        {{A, B, C}, 3, {"~", X, X}, {A, B, C, X}},
        {{A, B, C}, 1, {B}, {A, B, C}},
        {{A, B, C}, 2, {B}, {A, B, C}},
        {{A, B, C}, 3, {A}, {B, C, A}},
        {{A, B, C}, 0, {C, "~", A}, {C, A, B}},
        {{}, 0, {X, A}, {X, A}},
        {{A}, 1, {"~"}, {A}},
        {{A}, 0, {"~", "~"}, {A}},
    };
    for (const auto &c : cases) {
        // Filled completely before the pointers are taken, because a growing vector could move the
        // strings they point into.
        std::vector<std::string> given;
        for (const auto &uri : c.given)
            given.push_back(uri == "~" ? home_uri() : uri);
        std::vector<const char *> vector;
        for (const auto &uri : given)
            vector.push_back(uri.c_str());
        // The list of URIs ends at a null pointer; no length is passed.
        vector.push_back(nullptr);

        set_pin_list(c.before);
        write_pin_file("stale\n");
        std::string label = testing::PrintToString(c.before) + " at " +
                            std::to_string(c.position) + " + " + testing::PrintToString(c.given);
        EXPECT_TRUE(add_pins(vector.data(), c.position)) << label;
        EXPECT_EQ(pins(), c.after) << label;
        // Rewritten even when nothing moved.
        EXPECT_EQ(pin_file(), lines(c.after)) << label;
    }
    EXPECT_TRUE(error_texts().empty());
}

TEST(AddPins, AnEmptyVectorChangesAndWritesNothing)
{
    ensure_window();
    set_pin_list({A});
    write_pin_file("stale\n");
    const char *empty[] = {nullptr};
    // An empty vector and a null one give the same result: FALSE, with no save and no dialog. A
    // vector that holds only the home folder is different and does save.
    EXPECT_FALSE(add_pins(empty, 0));
    EXPECT_FALSE(add_pins(nullptr, 0));
    EXPECT_EQ(pins(), std::vector<std::string>{A});
    EXPECT_EQ(pin_file(), "stale\n");
    EXPECT_TRUE(error_texts().empty());
}

// The dialog shows GLib's own message for the failed write.
void expect_write_error()
{
    auto texts = error_texts();
    // Leaves this helper only, and then the dialogs stay open and the caller's later counts are
    // off too.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(config_dir() + "/pins"), std::string::npos) << texts[0];
    // The error for a path in which something that should be a directory is not one.
    EXPECT_NE(texts[0].find(g_strerror(ENOTDIR)), std::string::npos) << texts[0];
    // Closed so that the caller can expect exactly one dialog again after its next failing save.
    close_error_dialogs();
}

TEST(SaveFailure, AddingPutsTheWholeListBack)
{
    ensure_window();
    set_pin_list({A, B, C, D});
    places_changed(b.volume_monitor, nullptr, nullptr);
    auto rows = place_rows();
    {
        BrokenConfig broken;
        // Moves A and adds X at once, so undoing must bring back the old order and not merely take
        // X out.
        const char *uris[] = {A.c_str(), X.c_str(), nullptr};
        EXPECT_FALSE(add_pins(uris, 3));
        EXPECT_EQ(pins(), (std::vector<std::string>{A, B, C, D}));
        expect_write_error();

        TempDir tree;
        tree.folder("new");
        g_autoptr(GFile) folder = g_file_new_for_path((tree / "new").c_str());
        // Adding through the bookmark command has to undo itself in the same way and report its
        // own error.
        bookmark_folder(nullptr, folder);
        EXPECT_EQ(pins(), (std::vector<std::string>{A, B, C, D}));
        expect_write_error();
    }
    // The same widgets as before: after a failed save the sidebar is left alone.
    EXPECT_EQ(place_rows(), rows) << "the sidebar was rebuilt";
}

TEST(MovedPin, ThePinItselfAndWhatLiesInsideFollow)
{
    const struct {
        const char *pin, *from, *to, *expected; // null: the pin stays
    } cases[] = {
        {"file:///a/b", "file:///a/b", "file:///x", "file:///x"},
        {"file:///a/b/c/d", "file:///a/b", "file:///x/y", "file:///x/y/c/d"},
        {"file:///a/b/", "file:///a/b", "file:///x", "file:///x/"},
        {"file:///a/bc", "file:///a/b", "file:///x", nullptr},
        {"file:///a", "file:///a/b", "file:///x", nullptr},
        {"file:///z/a/b", "file:///a/b", "file:///x", nullptr},
        {"sftp://host/a/b/c", "sftp://host/a/b", "sftp://host/n", "sftp://host/n/c"},
        {"sftp://host/a/b", "file:///a/b", "file:///x", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pin) + " after " + c.from + " -> " + c.to);
        g_autofree char *moved = moved_pin(c.pin, c.from, c.to);
        EXPECT_STREQ(moved, c.expected);
    }
}

TEST(MovedPin, FollowingSavesOnceAndNeverDoublesAPin)
{
    ensure_window();
    g_autoptr(GFile) from = g_file_new_for_uri(A.c_str());
    g_autoptr(GFile) to = g_file_new_for_uri(C.c_str());
    set_pin_list({A, A + "/in", B, C});
    ASSERT_TRUE(repin_moved(from, to));
    EXPECT_EQ(pins(), (std::vector<std::string>{C, C + "/in", B}));
    EXPECT_EQ(pin_file(), lines(pins()));

    // Nothing of it pinned: nothing saved.
    ASSERT_TRUE(g_file_set_contents(pin_file_path().c_str(), "untouched", -1, nullptr));
    EXPECT_FALSE(repin_moved(from, to));
    EXPECT_EQ(pin_file(), "untouched");
    set_pin_list({});
    ASSERT_TRUE(save_pins());
}

TEST(SaveFailure, FollowingAMovePutsThePinsBack)
{
    ensure_window();
    set_pin_list({A, B});
    g_autoptr(GFile) from = g_file_new_for_uri(A.c_str());
    g_autoptr(GFile) to = g_file_new_for_uri(X.c_str());
    {
        BrokenConfig broken;
        EXPECT_FALSE(repin_moved(from, to));
        EXPECT_EQ(pins(), (std::vector<std::string>{A, B}));
        expect_write_error();
    }
    set_pin_list({});
}

TEST(SaveFailure, RemovingPutsThePinBackAtItsPlace)
{
    ensure_window();
    set_pin_list({A, B, C});
    places_changed(b.volume_monitor, nullptr, nullptr);
    auto rows = place_rows();
    {
        BrokenConfig broken;
        g_autoptr(GFile) pin = g_file_new_for_uri(B.c_str());
        remove_pin(nullptr, pin);
        // B is back between A and C, not appended at the end.
        EXPECT_EQ(pins(), (std::vector<std::string>{A, B, C}));
        expect_write_error();
    }
    EXPECT_EQ(place_rows(), rows) << "the sidebar was rebuilt";
}

TEST(RemovePin, SavesAndRebuildsTheSidebar)
{
    ensure_window();
    set_pin_list({A, B, C});
    places_changed(b.volume_monitor, nullptr, nullptr);
    auto rows = place_rows();

    g_autoptr(GFile) pin = g_file_new_for_uri(B.c_str());
    remove_pin(nullptr, pin);
    EXPECT_EQ(pins(), (std::vector<std::string>{A, C}));
    EXPECT_EQ(pin_file(), lines({A, C}));
    auto labels = place_labels();
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 4),
              (std::vector<std::string>{"Home", "a", "c", "Trash"}));
    // Home is not affected by the removal, so a new widget in its place shows that the whole
    // sidebar was rebuilt.
    EXPECT_NE(place_rows().at(0), rows.at(0));
}

TEST(RemovePin, AFolderThatIsNotPinnedDoesNothing)
{
    ensure_window();
    set_pin_list({A});
    places_changed(b.volume_monitor, nullptr, nullptr);
    auto rows = place_rows();
    write_pin_file("stale\n");
    g_autoptr(GFile) other = g_file_new_for_uri(X.c_str());
    remove_pin(nullptr, other);
    EXPECT_EQ(pins(), std::vector<std::string>{A});
    // A pin that is not found ends the removal before anything is saved.
    EXPECT_EQ(pin_file(), "stale\n");
    EXPECT_EQ(place_rows(), rows);
    EXPECT_TRUE(error_texts().empty());
}

TEST(CanBookmark, OnlyFoldersThatAreNotHomeTrashOrPinned)
{
    ensure_window();
    TempDir tree;
    tree.folder("pinned");
    tree.folder("free");
    set_pin_list({uri_of(tree / "pinned")});
    // The home folder is recognised with a trailing slash too, and the trash with its contents. A
    // remote folder is accepted by its URI, without anything having to answer at that address.
    struct {
        std::string uri;
        bool expected;
    } cases[] = {
        {uri_of(tree / "free"), true},
        {uri_of(tree / "pinned"), false},
        {home_uri(), false},
        {uri_of(std::string(g_get_home_dir()) + "/"), false},
        {"trash:///", false},
        {"trash:///something", false},
        {"sftp://127.0.0.1/srv", true},
    };
    for (const auto &c : cases) {
        g_autoptr(GFile) folder = g_file_new_for_uri(c.uri.c_str());
        EXPECT_EQ(can_bookmark(folder) != FALSE, c.expected) << c.uri;
    }
}

TEST(BookmarkFolder, AppendsRewritesAndRebuilds)
{
    ensure_window();
    TempDir tree;
    tree.folder("new");
    set_pin_list({A, B});
    places_changed(b.volume_monitor, nullptr, nullptr);

    g_autoptr(GFile) folder = g_file_new_for_path((tree / "new").c_str());
    bookmark_folder(nullptr, folder);
    EXPECT_EQ(pins(), (std::vector<std::string>{A, B, uri_of(tree / "new")}));
    EXPECT_EQ(pin_file(), lines({A, B, uri_of(tree / "new")}));
    auto labels = place_labels();
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 5),
              (std::vector<std::string>{"Home", "a", "b", "new", "Trash"}));

    // Refused ones leave the file as it is.
    write_pin_file("stale\n");
    g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
    g_autoptr(GFile) trash = g_file_new_for_uri("trash:///x");
    // By now `folder` is pinned, so the three stand for the three reasons to refuse: already
    // pinned, home and trash.
    for (GFile *refused : {folder, home, trash}) {
        bookmark_folder(nullptr, refused);
        EXPECT_EQ(pins().size(), 3u);
    }
    EXPECT_EQ(pin_file(), "stale\n");
}

// Comparisons are byte-wise: another spelling of a pinned folder is another pin.
TEST(BookmarkFolder, AnotherSpellingOfAPinIsNotFound)
{
    ensure_window();
    TempDir tree;
    tree.folder("x");
    // The list keeps its entries as text, so the slash makes this a different pin from the URI of
    // the same folder without it.
    std::string slashed = uri_of(tree / "x") + "/";
    set_pin_list({slashed});
    g_autoptr(GFile) folder = g_file_new_for_path((tree / "x").c_str());

    // Finds no match and leaves the list alone; the bookmark after it finds none either and adds a
    // second pin.
    remove_pin(nullptr, folder);
    EXPECT_EQ(pins(), std::vector<std::string>{slashed});
    bookmark_folder(nullptr, folder);
    EXPECT_EQ(pins(), (std::vector<std::string>{slashed, uri_of(tree / "x")}));
}

// Right-clicks an item of the grid for real and returns the menu that pops up.
GtkMenu *right_click_item(const std::string &name)
{
    int index = row_of(name);
    EXPECT_GE(index, 0) << name;
    if (index < 0)
        return nullptr;
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(index, -1);
    file_grid_scroll_to_path(b.grid_view, path);
    // A grid not laid out yet scrolls once it is.
    GdkRectangle cell{};
    EXPECT_TRUE(pump_until([&] {
        GtkAllocation shown;
        gtk_widget_get_allocation(GTK_WIDGET(b.grid_view), &shown);
        return file_grid_get_item_rect(b.grid_view, path, &cell) && cell.y >= 0 &&
               cell.y + cell.height <= shown.height;
    })) << name;
    click(GTK_WIDGET(b.grid_view), cell.x + cell.width / 2, cell.y + cell.height / 3, 3);
    return wait_menu();
}

bool offers_bookmark(const std::string &name)
{
    GtkMenu *menu = right_click_item(name);
    EXPECT_NE(menu, nullptr) << name;
    // A menu that did not appear gives false, but the failure is already recorded, so an expected
    // "not offered" does not pass unnoticed.
    if (menu == nullptr)
        return false;
    // Read before the menu is dismissed, while its items still exist.
    auto labels = menu_labels(menu);
    EXPECT_TRUE(dismiss(menu)) << "the menu outlived its closing";
    // Only an item's menu starts with "Open": the click hit the item.
    EXPECT_EQ(labels.at(0), "Open") << name;
    return std::find(labels.begin(), labels.end(), "Add Bookmark") != labels.end();
}

TEST(ContextMenu, OffersAddBookmarkForFoldersThatAreNotPinned)
{
    ensure_window();
    TempDir tree;
    tree.folder("plain");
    tree.folder("pinned");
    tree.file("note.txt", "x");
    tree.link("link", "plain");
    BackHome back_home;
    set_pin_list({uri_of(tree / "pinned")});
    places_changed(b.volume_monitor, nullptr, nullptr);
    // Four entries: two folders, one file and the link.
    ASSERT_TRUE(load_and_wait(tree.path, 4));

    EXPECT_TRUE(offers_bookmark("plain"));
    EXPECT_TRUE(offers_bookmark("link"));
    EXPECT_FALSE(offers_bookmark("pinned"));
    EXPECT_FALSE(offers_bookmark("note.txt"));

    GtkMenu *menu = right_click_item("link");
    ASSERT_NE(menu, nullptr);
    choose(menu, "Add Bookmark");
    // The link is pinned under its own URI, not under that of the folder it points to.
    EXPECT_EQ(pins(), (std::vector<std::string>{uri_of(tree / "pinned"), uri_of(tree / "link")}));
    EXPECT_EQ(pin_file(), lines(pins()));
    auto labels = place_labels();
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 4),
              (std::vector<std::string>{"Home", "pinned", "link", "Trash"}));
    EXPECT_EQ(shown_menu(), nullptr);
}

TEST(ContextMenu, NeverOffersTheHomeFolder)
{
    ensure_window();
    set_pin_list({});
    // The home folder appears as an item only in its parent's listing, so the menu has to be
    // opened there.
    g_autofree char *parent = g_path_get_dirname(g_get_home_dir());
    ASSERT_TRUE(load_until_listed(parent, "home"));
    EXPECT_FALSE(offers_bookmark("home"));
}

TEST(ContextMenu, NeverOffersFoldersInTheTrash)
{
    ensure_window();
    set_pin_list({});
    std::string folder = std::string(g_get_home_dir()) + "/binned";
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0755), 0);
    g_autoptr(GFile) binned = g_file_new_for_path(folder.c_str());
    g_autoptr(GError) error = nullptr;
    // The message is read only when the assertion fails; after a success `error` is still null.
    ASSERT_TRUE(g_file_trash(binned, nullptr, &error)) << error->message;

    g_autoptr(GFile) trash = g_file_new_for_uri("trash:///");
    load(trash, TRUE);
    ASSERT_TRUE(wait_rows(1)) << "the trash cannot be listed here";
    // The name comes from the listing, as the trash may have renamed the folder.
    EXPECT_FALSE(offers_bookmark(listed_names().at(0)));
    EXPECT_TRUE(error_texts().empty());
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
