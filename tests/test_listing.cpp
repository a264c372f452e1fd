// Listing a folder into the file model: rows, icons, streaming and refresh.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "browse/cells.h"
#include "browse/key_ranks.h"
#include "widgets/file_grid.h"
#include "browse/listing.h"
#include "browse/views.h"
#include "fixture.h"
#include "fixture_views.h"

namespace {

// Lists real temporary folders through the application window and compares the rows, icons and
// history it keeps with what is on disk. A test builds its folder, loads it with the number of
// rows it expects, then reads the list store by raw file name through find_row and row, or runs a
// cell data function by hand through rendered_text. The tests share the global window state b, so
// history lengths are measured from a base and each load counter starts after the first load.
// Timing tests run the main loop themselves, because listing, emptying and refreshing all proceed
// from it.
struct Row {
    std::string display_name; // empty when the column is null
    bool has_display_name;
    bool is_dir;
    guint64 size;
    guint64 modified;
    // Holds no reference of its own, so it has to be used before another load replaces the rows.
    GIcon *icon; // borrowed from the model
};

// Scans the store from the top and leaves iter on the first row whose raw name matches byte for
// byte, so names that are not UTF-8 are found too. On false, iter is not valid. Every row must
// have a COL_NAME, since a std::string cannot be compared with a null pointer.
bool find_row(const std::string &name, GtkTreeIter *iter)
{
    auto *model = GTK_TREE_MODEL(b.store);
    for (gboolean ok = gtk_tree_model_get_iter_first(model, iter); ok;
         ok = gtk_tree_model_iter_next(model, iter)) {
        g_autofree char *row_name = nullptr;
        gtk_tree_model_get(model, iter, COL_NAME, &row_name, -1);
        if (name == row_name)
            return true;
    }
    return false;
}

Row row(const std::string &name)
{
    GtkTreeIter iter;
    EXPECT_TRUE(find_row(name, &iter)) << name;
    g_autofree char *display_name = nullptr;
    gboolean is_dir = FALSE;
    guint64 size = 0, modified = 0;
    g_autoptr(GIcon) icon = nullptr;
    // The getter hands out a copy of the string and a new reference to the icon, which the auto
    // variables release on return.
    gtk_tree_model_get(GTK_TREE_MODEL(b.store), &iter, COL_DISPLAY_NAME, &display_name, COL_IS_DIR,
                       &is_dir, COL_SIZE, &size, COL_MODIFIED, &modified, COL_ICON, &icon, -1);
    // The model keeps its own reference, so the borrowed pointer stays valid.
    return {display_name ? display_name : "", display_name != nullptr, is_dir != FALSE, size, modified,
            icon};
}

// What a cell data function puts into a text renderer for the named row.
std::string rendered_text(const std::string &name,
                          void (*cell_func)(GtkCellLayout *, GtkCellRenderer *, GtkTreeModel *,
                                            GtkTreeIter *, gpointer),
                          int column = 0)
{
    GtkTreeIter iter;
    EXPECT_TRUE(find_row(name, &iter));
    g_autoptr(GtkCellRenderer) cell = GTK_CELL_RENDERER(g_object_ref_sink(gtk_cell_renderer_text_new()));
    cell_func(nullptr, cell, GTK_TREE_MODEL(b.store), &iter, GINT_TO_POINTER(column));
    g_autofree char *text = nullptr;
    g_object_get(cell, "text", &text, nullptr);
    return text != nullptr ? text : "<null>";
}

// Sets access and modification time to a whole second, on a link itself and not on its target. For
// a folder this must come after its entries are made, because adding an entry updates the folder's
// time.
void set_mtime(const std::string &path, time_t seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The model's names in store order against the names sorted as the store's
// own comparison of collation keys sorts them.
bool in_name_order(const std::vector<std::string> &names, bool ascending = true)
{
    return std::is_sorted(names.begin(), names.end(), [&](const auto &x, const auto &y) {
        int order = g_utf8_collate(x.c_str(), y.c_str());
        return ascending ? order < 0 : order > 0;
    });
}

// Starts each test with open error dialogs closed and fails it if one is open at the end. A test
// here therefore also proves that its loads reported nothing.
class Listing : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
    }
    void TearDown() override { EXPECT_TRUE(error_texts().empty()); }
};

// Eleven entries are made and seven are expected: the three dot names and the one named inside
// .hidden stay out.
TEST_F(Listing, ShowsEveryVisibleEntryOnceWithItsDetails)
{
    TempDir tree;
    tree.file("b-notes.txt", "12345");
    tree.file("a-empty.txt");
    tree.folder("c-folder");
    tree.link("d-link-to-folder", tree / "c-folder");
    tree.link("e-link-to-file", tree / "b-notes.txt");
    tree.file(".hidden-file", "x");
    tree.folder(".hidden-folder");
    // A backup name is GIO's "is-backup", not hidden: it is listed.
    tree.file("backup~", "x");
    // Has no leading dot. GIO counts it as hidden because the folder's .hidden file names it.
    tree.file("listed-in-dot-hidden");
    tree.file(".hidden", "listed-in-dot-hidden\n");
    // A name that is not valid UTF-8 is listed under a display name of its own.
    tree.file("f-latin1-\xe9t\xe9");
    set_mtime(tree / "b-notes.txt", 1700000000);

    ASSERT_TRUE(load_and_wait(tree.path, 7)) << row_count();
    auto names = listed_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a-empty.txt", "b-notes.txt", "backup~", "c-folder",
                                               "d-link-to-folder", "e-link-to-file",
                                               "f-latin1-\xe9t\xe9"}));

    Row notes = row("b-notes.txt");
    // A null display name means that the raw name is already fit to show; row_name then renders
    // the raw name, as checked at the end.
    EXPECT_FALSE(notes.has_display_name);
    EXPECT_FALSE(notes.is_dir);
    EXPECT_EQ(notes.size, 5u);
    EXPECT_EQ(notes.modified, 1700000000u);
    EXPECT_NE(notes.icon, nullptr);

    EXPECT_TRUE(row("c-folder").is_dir);
    // Type and size come from the target of a link: the link to b-notes.txt reports that file's 5
    // bytes, not the length of the path it stores.
    EXPECT_TRUE(row("d-link-to-folder").is_dir);
    EXPECT_FALSE(row("e-link-to-file").is_dir);
    EXPECT_EQ(row("e-link-to-file").size, 5u);

    Row latin = row("f-latin1-\xe9t\xe9");
    // GTK draws only valid UTF-8, so the raw bytes stay in COL_NAME for finding the file and a
    // converted text goes into the display column.
    EXPECT_TRUE(latin.has_display_name);
    EXPECT_TRUE(g_utf8_validate(latin.display_name.c_str(), -1, nullptr));
    EXPECT_EQ(rendered_text("f-latin1-\xe9t\xe9", row_name), latin.display_name);
    EXPECT_EQ(rendered_text("b-notes.txt", row_name), "b-notes.txt");
}

TEST_F(Listing, DetailColumnsFormatSizeAndLocalTime)
{
    TempDir tree;
    tree.file("kilo", std::string(1500, 'x'));
    tree.file("epoch");
    tree.folder("folder");
    set_mtime(tree / "kilo", 1700000000);
    set_mtime(tree / "epoch", 0);
    set_mtime(tree / "folder", 1700000000);
    ASSERT_TRUE(load_and_wait(tree.path, 3));

    // Formatted in the local zone at run time, so the expectation holds in whatever time zone the
    // tests run.
    g_autoptr(GDateTime) local = g_date_time_new_from_unix_local(1700000000);
    g_autofree char *expected_time = g_date_time_format(local, "%Y-%m-%d %H:%M");

    // Sizes use decimal units: 1500 / 1000 gives 1.5. The number and its unit are joined by a
    // no-break space, so a plain space would not match.
    EXPECT_EQ(rendered_text("kilo", row_details, COL_SIZE), "1.5\u00a0kB");
    EXPECT_EQ(rendered_text("kilo", row_details, COL_MODIFIED), expected_time);
    EXPECT_EQ(rendered_text("epoch", row_details, COL_SIZE), "0 bytes");
    // A modification time of 0 counts as unknown and leaves the cell unset instead of showing the
    // epoch.
    EXPECT_EQ(rendered_text("epoch", row_details, COL_MODIFIED), "<null>");
    EXPECT_EQ(rendered_text("folder", row_details, COL_SIZE), "<null>");
    EXPECT_EQ(rendered_text("folder", row_details, COL_MODIFIED), expected_time);
    // row_details serves only the size and time columns; for another column the text stays null.
    EXPECT_EQ(rendered_text("kilo", row_details, COL_NAME), "<null>");
}

TEST_F(Listing, IconCellFallsBackToThemeNames)
{
    ensure_window();
    // Rows left by an earlier test must go first. The two rows added by hand set no COL_ICON,
    // which is what makes row_icon fall back to a name.
    gtk_list_store_clear(b.store);
    gtk_list_store_insert_with_values(b.store, nullptr, -1, COL_NAME, "dir", COL_IS_DIR, TRUE, -1);
    gtk_list_store_insert_with_values(b.store, nullptr, -1, COL_NAME, "file", COL_IS_DIR, FALSE, -1);
    for (auto [name, expected] : {std::pair{"dir", "folder"}, std::pair{"file", "text-x-generic"}}) {
        GtkTreeIter iter;
        ASSERT_TRUE(find_row(name, &iter));
        g_autoptr(GtkCellRenderer) cell = GTK_CELL_RENDERER(g_object_ref_sink(gtk_cell_renderer_pixbuf_new()));
        // A tree view uses one renderer for row after row. The stale icon stands for the previous
        // row's, which row_icon has to clear or it would remain beside the new name.
        g_autoptr(GIcon) stale = g_themed_icon_new("stale");
        g_object_set(cell, "gicon", stale, nullptr);
        row_icon(nullptr, cell, GTK_TREE_MODEL(b.store), &iter, nullptr);
        g_autofree char *icon_name = nullptr;
        g_autoptr(GIcon) gicon = nullptr;
        g_object_get(cell, "icon-name", &icon_name, "gicon", &gicon, nullptr);
        EXPECT_STREQ(icon_name, expected);
        EXPECT_EQ(gicon, nullptr);
    }
}

// The icons are compared by address, not by equality: three text files and two images make five
// rows but only two icon objects in b.icons.
TEST_F(Listing, EqualIconsShareOneInstanceAndTheSetFollowsTheListing)
{
    TempDir first, second;
    for (const char *name : {"one.txt", "two.txt", "three.txt", "a.png", "b.png"})
        first.file(name, "data");
    second.file("only.c", "int x;");
    ASSERT_TRUE(load_and_wait(first.path, 5));

    EXPECT_EQ(row("one.txt").icon, row("two.txt").icon);
    EXPECT_EQ(row("one.txt").icon, row("three.txt").icon);
    EXPECT_EQ(row("a.png").icon, row("b.png").icon);
    EXPECT_NE(row("a.png").icon, row("one.txt").icon);
    EXPECT_EQ(g_hash_table_size(b.icons), 2u);

    ASSERT_TRUE(load_and_wait(second.path, 1));
    // The icons of the first folder are gone, so the set does not grow as folders are visited.
    EXPECT_EQ(g_hash_table_size(b.icons), 1u);
    EXPECT_TRUE(g_hash_table_contains(b.icons, row("only.c").icon));
    // Finding a key shows only that a matching one is present. The extended lookup returns the
    // stored key itself, which must be the very object the row holds.
    gpointer shared = nullptr;
    ASSERT_TRUE(g_hash_table_lookup_extended(b.icons, row("only.c").icon, &shared, nullptr));
    EXPECT_EQ(shared, row("only.c").icon);
}

// Returns up to two names, and none for a null icon or one that is not themed, so callers can
// compare without checking the type first.
std::vector<std::string> themed_names(GIcon *icon)
{
    std::vector<std::string> names;
    if (icon == nullptr || !G_IS_THEMED_ICON(icon))
        return names;
    // GIO appends symbolic variants of its own; the first two are the ones given.
    const char *const *given = g_themed_icon_get_names(G_THEMED_ICON(icon));
    for (int i = 0; i < 2 && given[i] != nullptr; i++)
        names.emplace_back(given[i]);
    return names;
}

TEST_F(Listing, SpecialFoldersGetThemedIconsByExactPath)
{
    TempDir elsewhere;
    std::string downloads = std::string(g_get_home_dir()) + "/Downloads";
    elsewhere.link("downloads-link", downloads);
    elsewhere.folder("plain");

    // Relies on the home folder of the test run having exactly eight visible entries.
    ASSERT_TRUE(load_and_wait(g_get_home_dir(), 8));
    EXPECT_EQ(themed_names(row("Downloads").icon),
              (std::vector<std::string>{"folder-download", "folder"}));
    EXPECT_EQ(themed_names(row("Desktop").icon), (std::vector<std::string>{"user-desktop", "folder"}));
    EXPECT_EQ(themed_names(row("Public").icon),
              (std::vector<std::string>{"folder-publicshare", "folder"}));

    ASSERT_TRUE(load_and_wait(elsewhere.path, 2));
    // The folder's own path decides, not where a link leads: a link to Downloads gets the same
    // icon object as an ordinary folder.
    auto link_icon = themed_names(row("downloads-link").icon);
    EXPECT_TRUE(link_icon.empty() || link_icon[0] != "folder-download");
    EXPECT_EQ(row("downloads-link").icon, row("plain").icon);
}

TEST_F(Listing, AllHiddenFolderIsEmptyWithoutMessage)
{
    TempDir tree;
    tree.file(".a");
    tree.folder(".b");
    // That no message appears is checked by TearDown.
    ASSERT_TRUE(load_and_wait(tree.path, 0));
}

TEST_F(Listing, NavigatingAwayStopsALargeListing)
{
    TempDir big("big"), small("small");
    for (int i = 0; i < 6000; i++)
        big.file("big-" + std::to_string(i));
    small.file("small-a");
    small.file("small-b");

    g_autoptr(GFile) big_dir = g_file_new_for_path(big.path.c_str());
    ListingWatch watch;
    load(big_dir, TRUE);
    Finalized big_listing(b.load_cancellable);
    // Wait for the first batches so the old listing is truly in flight.
    ASSERT_TRUE(pump_until([] { return row_count() >= 128; }));
    ASSERT_LT(row_count(), 6000);

    ASSERT_TRUE(load_and_wait(small.path, 2));
    // Its last callback has run, and put nothing into the small folder's rows.
    ASSERT_TRUE(big_listing.wait());
    pump_pending();
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"small-a", "small-b"}));
    EXPECT_EQ(watch.rows, std::vector<int>{2}) << "a stopped listing said it had ended";
}

// The rows of a big folder go a slice per iteration; the new folder's wait for them.
TEST_F(Listing, LeavingALargeFolderEmptiesItBeforeTheNextFolderFills)
{
    TempDir big("big"), small("small");
    for (int i = 0; i < 7000; i++)
        big.file("big-" + std::to_string(i));
    small.file("small-a");
    small.file("small-b");
    ASSERT_TRUE(load_and_wait(big.path, 7000));
    select_rows({1, 2});

    g_autoptr(GFile) small_dir = g_file_new_for_path(small.path.c_str());
    ListingWatch watch;
    load(small_dir, TRUE);
    ASSERT_TRUE(store_emptying());
    EXPECT_EQ(file_grid_get_model(b.grid_view), nullptr);
    EXPECT_EQ(file_grid_get_model(b.list_view), nullptr);
    // Switching meanwhile moves no model; the view shown takes it when the store is empty.
    g_autoptr(GtkWidget) item = GTK_WIDGET(g_object_ref_sink(gtk_check_menu_item_new()));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
    change_view(GTK_CHECK_MENU_ITEM(item), const_cast<char *>("list"));
    EXPECT_EQ(file_grid_get_model(b.list_view), nullptr);

    // Its end is told once its rows are in, not while they wait for the old ones to go.
    ASSERT_TRUE(watch.wait());
    EXPECT_EQ(watch.rows, std::vector<int>{2});
    EXPECT_FALSE(store_emptying());
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"small-a", "small-b"}));
    EXPECT_EQ(file_grid_get_model(b.list_view), GTK_TREE_MODEL(b.store));
    EXPECT_EQ(file_grid_get_model(b.grid_view), nullptr);
    change_view(GTK_CHECK_MENU_ITEM(item), const_cast<char *>("grid"));
    EXPECT_EQ(file_grid_get_model(b.grid_view), GTK_TREE_MODEL(b.store));

    // Back to the big folder while the old name keys may still be going: in name order again.
    ASSERT_TRUE(load_and_wait(big.path, 7000));
    auto names = listed_names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const auto &x, const auto &y) {
        return g_utf8_collate(x.c_str(), y.c_str()) < 0;
    }));
}

// After a folder whose rows go in slices, so that the new rows come in slices too.
TEST_F(Listing, LargeFolderArrivesComplete)
{
    TempDir left("left"), big("big");
    for (int i = 0; i < 5000; i++)
        left.file("left-" + std::to_string(i));
    for (int i = 0; i < 2500; i++)
        big.file("entry-" + std::to_string(i));
    ASSERT_TRUE(load_and_wait(left.path, 5000));
    ASSERT_TRUE(load_and_wait(big.path, 2500)) << row_count();
    auto names = listed_names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 2500u);
    EXPECT_TRUE(std::all_of(names.begin(), names.end(),
                            [](const std::string &name) { return name.starts_with("entry-"); }));
    EXPECT_TRUE(in_name_order(names));
}

// Names that arrive in no order, across many batches, some alike but for case or accents.
void fill_scrambled(const TempDir &tree, int count)
{
    const char *stems[] = {"Report", "report", "résumé", "resume", "Zeta", "alpha", "Äpfel", "10"};
    for (int i = 0; i < count; i++) {
        guint scrambled = (static_cast<guint>(i) * 2654435761u) % 1000003u;
        tree.file(std::string(stems[i % G_N_ELEMENTS(stems)]) + " " + std::to_string(scrambled),
                  std::string(static_cast<size_t>(i % 7), 'x'));
    }
}

class ListingInView : public Listing, public testing::WithParamInterface<const char *> {};

// Rows go in at the place the listing worked out for them, in either view.
TEST_P(ListingInView, ALargeFolderArrivesInNameOrder)
{
    TempDir tree("order");
    fill_scrambled(tree, 3000);
    choose_view(GetParam());
    ASSERT_TRUE(load_and_wait(tree.path, 3000)) << row_count();
    auto names = listed_names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 3000u);
    EXPECT_TRUE(in_name_order(names));
    choose_view("grid");
}

INSTANTIATE_TEST_SUITE_P(Views, ListingInView, testing::Values("grid", "list"));

// Names whose order collation alone decides: case, accents, digits, dots,
// bytes that are no UTF-8, and distinct names of one key (a composed and a
// decomposed accent, a ligature). Those with a leading dot are hidden.
const char *const collation_names[] = {
    "file2",
    "file10",
    "File1",
    "file1",
    "a.b",
    "a.b.c",
    "a..b",
    "ab",
    "a b",
    "Résumé",
    "résumé",
    "resume",
    "re\xcc\x81sume\xcc\x81",
    "caf\xc3\xa9",
    "cafe\xcc\x81",
    "\xef\xac\x81le",
    "file",
    "bad \xff name",
    "bad \xfe name",
    "\xc3\x84pfel",
    "apfel",
    "Zeta",
    "zeta",
    "10",
    "9",
    "_under",
    "~tilde",
    ".hidden",
    "..dots",
    ".file2",
};

// The names the listing shows, sorted as the store's own comparison sorts them.
std::vector<std::string> sorted_listing(const std::string &path)
{
    std::vector<std::string> names;
    g_autoptr(GDir) dir = g_dir_open(path.c_str(), 0, nullptr);
    while (const char *name = dir != nullptr ? g_dir_read_name(dir) : nullptr)
        if (name[0] != '.')
            names.push_back(name);
    std::stable_sort(names.begin(), names.end(), [](const auto &x, const auto &y) {
        return g_utf8_collate(x.c_str(), y.c_str()) < 0;
    });
    return names;
}

// Equal keys may go in either order: each run of them compares as a set.
bool same_order(const std::vector<std::string> &got, const std::vector<std::string> &want)
{
    if (got.size() != want.size() || !in_name_order(got))
        return false;
    for (size_t i = 0; i < got.size();) {
        size_t end = i + 1;
        while (end < want.size() && g_utf8_collate(want[i].c_str(), want[end].c_str()) == 0)
            end++;
        if (std::multiset<std::string>(got.begin() + static_cast<long>(i),
                                       got.begin() + static_cast<long>(end)) !=
            std::multiset<std::string>(want.begin() + static_cast<long>(i),
                                       want.begin() + static_cast<long>(end)))
            return false;
        i = end;
    }
    return true;
}

// The names that only collation orders, spread over many batches among others,
// come out in both views as a sorted full listing gives them, and alike.
TEST_F(Listing, BothViewsShowTheSortedFullListing)
{
    TempDir tree("collation");
    fill_scrambled(tree, 2000);
    for (const char *name : collation_names)
        tree.file(name);
    auto want = sorted_listing(tree.path);
    ASSERT_EQ(want.size(), 2000u + G_N_ELEMENTS(collation_names) - 3);

    std::vector<std::string> shown[2];
    const char *views[] = {"grid", "list"};
    for (int i = 0; i < 2; i++) {
        choose_view(views[i]);
        ASSERT_TRUE(load_and_wait(tree.path, static_cast<int>(want.size()))) << row_count();
        shown[i] = listed_names();
        EXPECT_TRUE(same_order(shown[i], want)) << views[i];
        EXPECT_EQ(file_grid_get_model(views[i][0] == 'g' ? b.grid_view : b.list_view),
                  GTK_TREE_MODEL(b.store));
    }
    EXPECT_EQ(shown[0], shown[1]);
    choose_view("grid");
}

// A folder bigger than the reader may read ahead: held back until the main
// loop takes its rows, it goes on, and every row comes.
TEST_F(Listing, AReaderHeldBackGoesOnOnceItsRowsAreTaken)
{
    TempDir tree("ahead");
    constexpr int entries = 20000;
    for (int i = 0; i < entries; i++)
        tree.file("entry-" + std::to_string(i));
    g_autoptr(GFile) folder = g_file_new_for_path(tree.path.c_str());
    ListingWatch watch;
    load(folder, TRUE);
    // Once the reader reads, the main loop takes nothing until it is held back.
    ASSERT_TRUE(pump_until([] { return row_count() > 0; }));
    while (!listing_held_back())
        g_thread_yield();
    ASSERT_TRUE(watch.wait());
    EXPECT_EQ(watch.rows, std::vector<int>{entries});
    EXPECT_TRUE(in_name_order(listed_names()));
}

// Files made and removed while the first listing is still reading: the view
// ends with what the folder holds, in name order.
TEST_F(Listing, ChangesDuringAListingConverge)
{
    TempDir tree("changing");
    fill_scrambled(tree, 4000);
    g_autoptr(GFile) folder = g_file_new_for_path(tree.path.c_str());
    load(folder, TRUE);
    // A big folder shown before may still be leaving the store.
    ASSERT_TRUE(pump_until([] { return !store_emptying() && row_count() >= 64; }));
    ASSERT_LT(row_count(), 4000);
    for (int i = 0; i < 40; i++)
        tree.file("new " + std::to_string(i));
    auto first = sorted_listing(tree.path);
    for (size_t i = 0; i < first.size(); i += 97)
        ASSERT_EQ(g_remove((tree.path + "/" + first[i]).c_str()), 0);
    auto want = sorted_listing(tree.path);
    ASSERT_TRUE(
        pump_until([&] { return listing_settled() && same_order(listed_names(), want); }, 30000))
        << row_count() << " rows for " << want.size();
}

// The user sorts by another column while the rows stream in, and back.
TEST_F(Listing, ASortChosenWhileListingHolds)
{
    TempDir tree("sorting");
    fill_scrambled(tree, 4000);
    g_autoptr(GFile) folder = g_file_new_for_path(tree.path.c_str());
    ListingWatch watch;
    load(folder, TRUE);
    ASSERT_TRUE(pump_until([] { return row_count() >= 128; }));
    auto *sortable = GTK_TREE_SORTABLE(b.store);
    gtk_tree_sortable_set_sort_column_id(sortable, COL_SIZE, GTK_SORT_ASCENDING);
    ASSERT_TRUE(pump_until([] { return row_count() >= 1500; }));
    gtk_tree_sortable_set_sort_column_id(sortable, COL_NAME, GTK_SORT_DESCENDING);
    ASSERT_TRUE(pump_until([] { return row_count() >= 2500; }));
    gtk_tree_sortable_set_sort_column_id(sortable, COL_NAME, GTK_SORT_ASCENDING);
    ASSERT_TRUE(watch.wait());
    ASSERT_EQ(row_count(), 4000);
    EXPECT_TRUE(in_name_order(listed_names()));
    gtk_tree_sortable_set_sort_column_id(sortable, COL_NAME, GTK_SORT_DESCENDING);
    EXPECT_TRUE(in_name_order(listed_names(), false));
    gtk_tree_sortable_set_sort_column_id(sortable, COL_NAME, GTK_SORT_ASCENDING);
}

// Against counting by hand: batches in order, keys repeated, runs split.
TEST(KeyRanksCount, EachKeyIsRankedAmongTheKeysBefore)
{
    std::mt19937 generator(7);
    KeyRanks ranks;
    std::vector<std::string> kept;
    for (int round = 0; round < 60; round++) {
        std::vector<std::string> batch;
        size_t count = 1 + generator() % 200;
        for (size_t i = 0; i < count; i++)
            batch.push_back("k" + std::to_string(generator() % 5000));
        std::sort(batch.begin(), batch.end());
        std::vector<const char *> keys;
        for (const auto &key : batch)
            keys.push_back(key.c_str());
        std::vector<guint> got = ranks.add(keys);
        ASSERT_EQ(got.size(), batch.size());
        for (size_t i = 0; i < batch.size(); i++) {
            auto expected = std::count_if(kept.begin(), kept.end(),
                                          [&](const std::string &k) { return k < batch[i]; });
            ASSERT_EQ(got[i], static_cast<guint>(expected)) << batch[i] << " in round " << round;
        }
        kept.insert(kept.end(), batch.begin(), batch.end());
        EXPECT_EQ(ranks.size(), kept.size());
    }
}

void count_calls(gpointer data)
{
    ++*static_cast<int *>(data);
}

// Each listing that ends is told once to every listener, whatever its outcome;
// one that is stopped, or that hands over to another, is not told at all.
TEST_F(Listing, EveryListenerHearsOnceOfEachListingThatEnds)
{
    TempDir tree, other;
    tree.file("one");
    other.file("two");
    other.file("three");
    ListingWatch first;
    int second = 0, stopped = 0;
    guint second_id = listen_for_listings(count_calls, &second);
    stop_listening(listen_for_listings(count_calls, &stopped));

    // Listed twice in a row: the first listing, stopped by the second, says nothing.
    g_autoptr(GFile) folder = g_file_new_for_path(tree.path.c_str());
    load(folder, TRUE);
    Finalized stopped_listing(b.load_cancellable);
    ASSERT_TRUE(load_and_wait(other.path, 2));
    ASSERT_TRUE(stopped_listing.wait());
    pump_pending();
    EXPECT_EQ(first.rows, std::vector<int>{2});
    EXPECT_EQ(second, 1);

    // A folder that cannot be listed: its listing ends too, with nothing in the model.
    ListingWatch failed;
    g_autoptr(GFile) missing = g_file_new_for_path((tree / "missing").c_str());
    load(missing, TRUE);
    ASSERT_TRUE(failed.wait());
    EXPECT_EQ(failed.rows, std::vector<int>{0});
    EXPECT_EQ(error_texts().size(), 1u);
    close_error_dialogs();

    // A refresh: told once it is merged.
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    HeldClock clock;
    MonitorEvents events;
    ListingWatch refreshed;
    tree.file("added");
    ASSERT_TRUE(events.wait(G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT, "added"));
    clock.advance(1000);
    ASSERT_TRUE(refreshed.wait());
    EXPECT_EQ(refreshed.rows, std::vector<int>{2});

    stop_listening(second_id);
    EXPECT_EQ(second, 4);
    EXPECT_EQ(stopped, 0);
}

// Counts loads by watching the cancellable that every load replaces; the
// reference keeps a new one from reusing the old one's address.
struct LoadCounter {
    // Needs a load to have happened already, because a null cancellable cannot be referenced.
    GCancellable *last = G_CANCELLABLE(g_object_ref(b.load_cancellable));
    int loads = 0;
    ~LoadCounter() { g_object_unref(last); }
    // Call it after each main loop iteration: two replacements between polls count as one load.
    void poll()
    {
        if (b.load_cancellable != last) {
            g_object_unref(last);
            last = G_CANCELLABLE(g_object_ref(b.load_cancellable));
            loads++;
        }
    }
};

TEST_F(Listing, BurstOfChangesReloadsOnceAfterTheDelay)
{
    TempDir tree;
    ASSERT_TRUE(load_and_wait(tree.path, 0));

    HeldClock clock;
    MonitorEvents events;
    LoadCounter counter;
    for (int i = 0; i < 5; i++)
        tree.file("new-" + std::to_string(i));
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(events.wait(G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT, "new-" + std::to_string(i)));
    ASSERT_NE(b.refresh_source, 0u);

    clock.advance(239);
    counter.poll();
    EXPECT_EQ(counter.loads, 0) << "refreshed before the delay";

    ListingWatch watch;
    clock.advance(1);
    counter.poll();
    EXPECT_EQ(counter.loads, 1);
    ASSERT_TRUE(watch.wait());
    EXPECT_EQ(watch.rows, std::vector<int>{5});

    clock.advance(2000);
    counter.poll();
    EXPECT_EQ(counter.loads, 1);
    EXPECT_EQ(b.refresh_source, 0u);
    EXPECT_EQ(row_count(), 5);
    EXPECT_EQ(b.history->len, b.history_index + 1);
}

TEST_F(Listing, NavigationDropsAPendingRefresh)
{
    TempDir watched, other;
    other.file("x");
    ASSERT_TRUE(load_and_wait(watched.path, 0));
    HeldClock clock;
    watched.file("change");
    ASSERT_TRUE(pump_until([&] { return b.refresh_source != 0; }));

    ASSERT_TRUE(load_and_wait(other.path, 1));
    EXPECT_EQ(b.refresh_source, 0u);
    LoadCounter counter;
    clock.advance(2000);
    counter.poll();
    EXPECT_EQ(counter.loads, 0);
    g_autoptr(GFile) expected = g_file_new_for_path(other.path.c_str());
    EXPECT_TRUE(g_file_equal(b.current, expected));
}

TEST_F(Listing, HistoryFollowsLoads)
{
    TempDir one, two, three;
    ASSERT_TRUE(load_and_wait(one.path, 0));
    // Earlier tests leave entries in the history, so lengths are compared with this base. With
    // base 1, the folders one, two and three take indexes 0, 1 and 2.
    guint base = b.history->len;
    ASSERT_TRUE(load_and_wait(two.path, 0));
    ASSERT_TRUE(load_and_wait(three.path, 0));
    EXPECT_EQ(b.history->len, base + 2);
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.back_button)));
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));

    // Step back by hand, as the Back button does, then reload without history.
    b.history_index -= 2;
    // FALSE leaves the history as it is, yet the buttons are still updated: two and three now lie
    // ahead of the index.
    load(G_FILE(g_ptr_array_index(b.history, b.history_index)), FALSE);
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));

    // The folder already shown, pushed again: reloaded, forward history kept.
    ASSERT_TRUE(load_and_wait(one.path, 0));
    EXPECT_EQ(b.history->len, base + 2);
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));

    // A new folder drops the forward part.
    ASSERT_TRUE(load_and_wait(three.path + "/..", 3));
    // The parent folder replaces two and three: base + 2 entries, less 2, plus 1. It must hold
    // just the three temporary folders for the row count to match.
    EXPECT_EQ(b.history->len, base + 1);
    EXPECT_EQ(b.history_index + 1, b.history->len);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));
}

TEST_F(Listing, TrashListsThroughTheDesktopFileSystem)
{
    TempDir tree;
    tree.file("to-trash.txt", "bye");
    g_autoptr(GFile) doomed = g_file_new_for_path((tree / "to-trash.txt").c_str());
    g_autoptr(GError) error = nullptr;
    // The message is read only when the assertion fails, so a null error is not touched on
    // success.
    ASSERT_TRUE(g_file_trash(doomed, nullptr, &error)) << error->message;

    g_autoptr(GFile) trash = g_file_new_for_uri("trash:///");
    load(trash, TRUE);
    // Exactly one row is expected, so the trash has to be empty before this test.
    ASSERT_TRUE(wait_rows(1));
    EXPECT_STREQ(gtk_entry_get_text(b.location_entry), "trash:///");
    auto names = listed_names();
    ASSERT_EQ(names.size(), 1u);
    // The trash chooses the names of its items, which need not equal the original, so the test
    // looks for the old name inside.
    EXPECT_NE(names[0].find("to-trash.txt"), std::string::npos);
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
