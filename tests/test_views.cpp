// The two views of the file model: switching, zoom, selection and activation.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "widgets/file_grid.h"
#include "browse/listing.h"
#include "browse/views.h"
#include "fixture.h"
#include "fixture_input.h"
#include "fixture_views.h"

namespace {

// Waits until `widget` has been painted as it stands and the display holds the
// pixels. Two frames: a layout that the first one leaves asked for runs in the
// second. The round trip makes the server draw, and map, before a screenshot
// or a click of another client's comes.
bool wait_painted(GtkWidget *widget)
{
    if (!wait_frame(widget) || !wait_frame(widget))
        return false;
    gdk_display_sync(gtk_widget_get_display(widget));
    return true;
}

// ---- Rows and selections ----------------------------------------------------------------

void expect_model_only_in(const std::string &mode)
{
    auto *store = GTK_TREE_MODEL(b.store);
    EXPECT_EQ(file_grid_get_model(b.grid_view), mode == "grid" ? store : nullptr);
    EXPECT_EQ(file_grid_get_model(b.list_view), mode == "list" ? store : nullptr);
}

// Files are compared by URI because two GFile objects for the same file are different pointers.
// The array's order is kept, as one test checks it.
std::vector<std::string> uris_of(GPtrArray *files)
{
    std::vector<std::string> uris;
    for (guint i = 0; i < files->len; i++) {
        g_autofree char *uri = g_file_get_uri(G_FILE(g_ptr_array_index(files, i)));
        uris.emplace_back(uri);
    }
    return uris;
}

// The window outlives each test, so every test begins and ends in the grid. Zoom levels are not
// reset here; tests that depend on a level go to it themselves.
class Views : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
        if (shown_view() != "grid")
            choose_view("grid");
    }
    void TearDown() override
    {
        // Looked at before the dialogs are closed, so an error that no test expected still fails
        // the test in which it came up.
        EXPECT_TRUE(error_texts().empty());
        close_error_dialogs();
        if (shown_view() != "grid")
            choose_view("grid");
    }
};

// The tests that run in each view, named after it.
class EachView : public Views, public testing::WithParamInterface<std::string> {};

std::string view_name(const testing::TestParamInfo<std::string> &param)
{
    return param.param;
}

INSTANTIATE_TEST_SUITE_P(Views, EachView, testing::Values("grid", "list"), view_name);

// ---- Switching ---------------------------------------------------------------------------

TEST_F(Views, SwitchingKeepsTheSelectionAndFocusesTheShownView)
{
    TempDir tree;
    for (const char *name : {"f0", "f1", "f2", "f3", "f4", "f5"})
        tree.file(name, "x");
    ASSERT_TRUE(load_and_wait(tree.path, 6));
    expect_model_only_in("grid");

    // Rows with a gap between them, so that a selection carried over as one range would show as a
    // difference.
    const std::vector<int> chosen{1, 3, 4};
    select_rows(chosen);

    choose_view("list");
    expect_model_only_in("list");
    EXPECT_EQ(selected_in("list"), chosen);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(b.window)), GTK_WIDGET(b.list_view));
    EXPECT_TRUE(gtk_check_menu_item_get_active(view_item("list")));
    EXPECT_FALSE(gtk_check_menu_item_get_active(view_item("grid")));

    choose_view("grid");
    expect_model_only_in("grid");
    EXPECT_EQ(selected_in("grid"), chosen);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(b.window)), GTK_WIDGET(b.grid_view));

    // A selection changed in between is the one carried over.
    select_rows({0, 5});
    choose_view("list");
    EXPECT_EQ(selected_in("list"), (std::vector<int>{0, 5}));
    select_rows({});
    choose_view("grid");
    EXPECT_TRUE(selected_in("grid").empty());
    EXPECT_EQ(listed_names().size(), 6u);

    // The stack alone moves the focus only when it sat in the view being left.
    for (std::string mode : {"list", "grid"}) {
        // With the focus outside both views, the stack has no reason to move it, so the change
        // seen below must come from the switch itself.
        gtk_widget_grab_focus(GTK_WIDGET(b.location_entry));
        choose_view(mode);
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(b.window)),
                  mode == "grid" ? GTK_WIDGET(b.grid_view) : GTK_WIDGET(b.list_view))
            << mode;
    }
}

int grid_cursor()
{
    g_autoptr(GtkTreePath) path = file_grid_get_cursor(b.grid_view);
    return path != nullptr ? gtk_tree_path_get_indices(path)[0] : -1;
}

// Whether the grid, as laid out now, shows the whole of `row`'s item.
bool grid_shows(int row)
{
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle r{};
    return file_grid_get_item_rect(b.grid_view, path, &r) && r.y >= 0 &&
           r.y + r.height <= gtk_widget_get_allocated_height(GTK_WIDGET(b.grid_view));
}

// A grid shown by a switch is ready for the keyboard before it is laid out,
// and opens where its cursor is rather than at the top.
TEST_F(Views, TheGridShownByASwitchShowsItsCursorAndTakesKeysAtOnce)
{
    TempDir small("small"), large("large");
    for (const char *name : {"a", "b", "c"})
        small.file(name, "x");
    for (int i = 0; i < 300; i++)
        large.file("file-" + std::to_string(1000 + i), "x");
    gtk_window_present(GTK_WINDOW(b.window));
    // The grid was last laid out for three items; the list shows the large folder.
    auto large_in_the_list = [&](int cursor) {
        if (shown_view() != "grid")
            choose_view("grid");
        ASSERT_TRUE(load_and_wait(small.path, 3));
        ASSERT_TRUE(wait_painted(GTK_WIDGET(b.grid_view)));
        choose_view("list");
        ASSERT_TRUE(load_and_wait(large.path, 300));
        g_autoptr(GtkTreePath) row = gtk_tree_path_new_from_indices(cursor, -1);
        focus_row(row); // the cursor, and the only row selected
        ASSERT_TRUE(wait_painted(GTK_WIDGET(b.list_view)));
    };

    // The list's cursor is the grid's when the grid comes back.
    large_in_the_list(250);
    choose_view("grid");
    EXPECT_EQ(grid_cursor(), 250);
    ASSERT_TRUE(wait_painted(GTK_WIDGET(b.grid_view)));
    EXPECT_TRUE(grid_shows(250));
    EXPECT_EQ(selected_rows(), std::vector<int>{250});

    // End before the grid has been laid out again.
    large_in_the_list(0);
    choose_view("grid");
    EXPECT_TRUE(press_key(GDK_KEY_End));
    EXPECT_EQ(grid_cursor(), 299);
    EXPECT_EQ(selected_rows(), std::vector<int>{299});
    ASSERT_TRUE(wait_painted(GTK_WIDGET(b.grid_view)));
    EXPECT_TRUE(grid_shows(299));

    // Down before then steps by the grid's row as it is about to be laid
    // out, after the window widened while the list was shown.
    large_in_the_list(0);
    int columns_before = file_grid_get_columns(b.grid_view);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(b.window), &width, &height);
    int view_width = gtk_widget_get_allocated_width(GTK_WIDGET(b.list_view));
    gtk_window_resize(GTK_WINDOW(b.window), width * 2, height);
    ASSERT_TRUE(pump_until([&] {
        return gtk_widget_get_allocated_width(GTK_WIDGET(b.list_view)) > view_width + width / 2;
    }));
    choose_view("grid");
    EXPECT_TRUE(press_key(GDK_KEY_Down));
    int after_down = grid_cursor();
    ASSERT_TRUE(wait_painted(GTK_WIDGET(b.grid_view)));
    EXPECT_GT(file_grid_get_columns(b.grid_view), columns_before);
    EXPECT_EQ(after_down, file_grid_get_columns(b.grid_view));
    gtk_window_resize(GTK_WINDOW(b.window), width, height);
    ASSERT_TRUE(pump_until([&] {
        return gtk_widget_get_allocated_width(GTK_WIDGET(b.grid_view)) == view_width;
    }));
}

// The radio group also emits "toggled" for the item switched off, and the user can
// pick the item that is already checked: neither may touch the views.
TEST_P(EachView, ToggledWithoutAModeChangeDoesNothing)
{
    TempDir tree;
    for (const char *name : {"a", "b", "c"})
        tree.file(name);
    ASSERT_TRUE(load_and_wait(tree.path, 3));

    const std::string shown = GetParam();
    if (shown_view() != shown)
        choose_view(shown);
    std::string other = shown == "grid" ? "list" : "grid";
    select_rows({0, 2});
    gtk_widget_grab_focus(GTK_WIDGET(b.location_entry));

    auto unchanged = [&] {
        EXPECT_EQ(shown_view(), shown);
        expect_model_only_in(shown);
        EXPECT_EQ(selected_in(shown), (std::vector<int>{0, 2}));
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(b.window)), GTK_WIDGET(b.location_entry));
    };
    // The active item of the shown mode, toggled again.
    g_signal_emit_by_name(view_item(shown), "toggled");
    unchanged();
    // Chosen again from the menu.
    gtk_menu_item_activate(GTK_MENU_ITEM(view_item(shown)));
    unchanged();
    EXPECT_TRUE(gtk_check_menu_item_get_active(view_item(shown)));
    // The inactive item of the other mode.
    ASSERT_FALSE(gtk_check_menu_item_get_active(view_item(other)));
    g_signal_emit_by_name(view_item(other), "toggled");
    unchanged();
}

// ---- Zoom --------------------------------------------------------------------------------
// Known fault, not fixed here: src/browse/views.cpp keeps the registered icon sizes in
// GtkIconSize arrays, and sizes past GTK_ICON_SIZE_DIALOG lie outside that enum's range,
// so UBSan stops the sanitized build of this program at the first zoom step.

struct Level {
    // One row of the expected table. The grid's text height and the two column widths are those of
    // level 1 times `scale`, with the fraction dropped: at level 2, 38 * 1.15 = 43.7 gives 43, 92
    // * 1.15 = 105.8 gives 105 and 150 * 1.15 = 172.5 gives 172.
    int grid_px, grid_width, grid_text_height, list_px;
    double scale;
    int size_width, modified_width;
};
constexpr Level levels[5] = {
    {24, 72, 32, 12, 0.85, 78, 127},  {32, 72, 38, 16, 1.0, 92, 150},
    {48, 96, 43, 20, 1.15, 105, 172}, {64, 128, 50, 24, 1.33, 122, 199},
    {96, 192, 58, 32, 1.55, 142, 232},
};

// Set by zoom() and never cleared, because the sizes registered by a first zoom last as long as
// the process. Tests must zoom through zoom() for it to stay true to the facts.
bool grid_zoomed = false;

// Every size that a view's renderer has carried, by its registered name.
std::map<std::string, guint> seen_sizes;

// Gives 0, GTK's invalid icon size, for a name not registered yet; the test of the start values
// relies on that. The macros silence the warning for a deprecated call.
guint registered_size(const std::string &name)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return static_cast<guint>(gtk_icon_size_from_name(name.c_str()));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

guint stock_size(GtkCellRendererPixbuf *renderer)
{
    guint size = 0;
    g_object_get(renderer, "stock-size", &size, nullptr);
    return size;
}

// The renderer carries the size registered under `name`, square at `px`, and the
// same one as on every earlier visit of that level.
void expect_registered(GtkCellRendererPixbuf *renderer, const std::string &name, int px)
{
    guint size = stock_size(renderer);
    EXPECT_NE(size, 0u) << name;
    EXPECT_EQ(size, registered_size(name)) << name;
    int width = 0, height = 0;
    EXPECT_TRUE(gtk_icon_size_lookup(static_cast<GtkIconSize>(size), &width, &height)) << name;
    EXPECT_EQ(width, px) << name;
    EXPECT_EQ(height, px) << name;
    // emplace stores the size on the first visit of a name. On a later visit it inserts nothing
    // and returns the earlier entry, so a different number there means that the name was
    // registered a second time.
    auto [seen, fresh] = seen_sizes.emplace(name, size);
    if (!fresh) {
        EXPECT_EQ(seen->second, size) << name << " registered again";
    }
}

std::string size_name(const char *view, int px)
{
    // Follows the program's own scheme for the names: view "grid" and 48 pixels give
    // "korvane-grid-48".
    return std::string("korvane-") + view + "-" + std::to_string(px);
}

// The defaulted comparison covers every field, so a single EXPECT_EQ shows whether anything about
// the grid's zoom has changed.
struct GridValues {
    int item_width, wrap_width, text_height;
    guint stock;
    bool operator==(const GridValues &) const = default;
};

GridValues grid_values()
{
    // The two zeros hold the places of the wrap width and the text height until g_object_get fills
    // them in.
    GridValues v{file_grid_get_item_width(b.grid_view), 0, 0, stock_size(b.grid_pixbuf)};
    g_object_get(b.grid_text, "wrap-width", &v.wrap_width, "height", &v.text_height, nullptr);
    return v;
}

struct ListValues {
    double scales[3];
    int size_width, modified_width;
    guint stock;
    bool operator==(const ListValues &) const = default;
};

ListValues list_values()
{
    ListValues v{};
    GtkCellRendererText *texts[] = {b.list_name_text, b.list_size_text, b.list_modified_text};
    for (int i = 0; i < 3; i++)
        g_object_get(texts[i], "scale", &v.scales[i], nullptr);
    v.size_width = file_grid_get_column_fixed_width(b.list_view, 1);
    v.modified_width = file_grid_get_column_fixed_width(b.list_view, 2);
    v.stock = stock_size(b.list_pixbuf);
    return v;
}

void expect_grid_level(int level)
{
    SCOPED_TRACE("grid level " + std::to_string(level));
    const Level &want = levels[level];
    EXPECT_EQ(b.grid_zoom, level);
    GridValues v = grid_values();
    EXPECT_EQ(v.item_width, want.grid_width);
    // Text wraps at the item's own width, so these two values change together at each level.
    EXPECT_EQ(v.wrap_width, want.grid_width);
    EXPECT_EQ(v.text_height, want.grid_text_height);
    expect_registered(b.grid_pixbuf, size_name("grid", want.grid_px), want.grid_px);
}

void expect_list_level(int level)
{
    SCOPED_TRACE("list level " + std::to_string(level));
    const Level &want = levels[level];
    EXPECT_EQ(b.list_zoom, level);
    ListValues v = list_values();
    for (double scale : v.scales)
        EXPECT_DOUBLE_EQ(scale, want.scale);
    EXPECT_EQ(v.size_width, want.size_width);
    EXPECT_EQ(v.modified_width, want.modified_width);
    EXPECT_EQ(file_grid_get_column_fixed_width(b.list_view, 0), -1);
    expect_registered(b.list_pixbuf, size_name("list", want.list_px), want.list_px);
}

void zoom(int delta)
{
    // Noted before the step is taken, so that it counts even if the step itself fails a check.
    if (shown_view() == "grid")
        grid_zoomed = true;
    zoom_view(delta);
}

// Steps the visible view to `level` one zoom step at a time.
void zoom_to(int level)
{
    // A reference to the shown view's own level, so the loop sees each step as soon as zoom() has
    // made it.
    gint32 &current = shown_view() == "grid" ? b.grid_zoom : b.list_zoom;
    while (current != level) {
        int before = current;
        zoom(level > current ? +1 : -1);
        // Ends the loop when a step changes nothing. Levels stop at 0 and 4, so a target outside
        // them would otherwise be chased without end.
        ASSERT_NE(current, before);
    }
}

// Set in a process started to run one test alone, in a grid nothing has zoomed.
constexpr const char *fresh_grid_env = "KORVANE_TEST_FRESH_GRID";

bool grid_never_zoomed()
{
    return !grid_zoomed && b.grid_zoom == 2;
}

// The start values are there only until the grid of a process is first zoomed:
// when this one was zoomed already, the test runs alone in a process of its own.
TEST_F(Views, GridKeepsItsStartValuesUntilTheFirstZoom)
{
    if (!grid_never_zoomed()) {
        ASSERT_EQ(g_getenv(fresh_grid_env), nullptr) << "the grid was zoomed in a fresh process";
        run_current_test_alone({{fresh_grid_env, "1"}});
        return;
    }
    for (int px : {24, 32, 48, 64, 96})
        EXPECT_EQ(registered_size(size_name("grid", px)), 0u) << px;
    GridValues start = grid_values();
    EXPECT_EQ(start, (GridValues{96, 96, 38, static_cast<guint>(GTK_ICON_SIZE_DIALOG)}));

    zoom(+1);
    expect_grid_level(3);
    // Only the level used is registered.
    for (int px : {24, 32, 48, 96})
        EXPECT_EQ(registered_size(size_name("grid", px)), 0u) << px;

    zoom(-1);
    expect_grid_level(2);
    EXPECT_EQ(grid_values().text_height, 43);
    EXPECT_NE(grid_values().stock, static_cast<guint>(GTK_ICON_SIZE_DIALOG));
}

// `level` is what must be shown after the step of `delta`, provided the walk begins at level 2.
// The second of two equal steps down at the bottom expects 0 again, and those past the top expect
// 4.
struct ZoomStep {
    int delta, level;
};
// Down past the bottom, up past the top, and back: every level visited twice or more.
constexpr ZoomStep walk[] = {{-1, 1}, {-1, 0}, {-1, 0}, {+1, 1}, {+1, 2}, {+1, 3},
                             {+1, 4}, {+1, 4}, {+1, 4}, {-1, 3}, {-1, 2}, {-1, 1},
                             {-1, 0}, {+1, 1}, {+1, 2}};

TEST_F(Views, GridZoomFollowsTheLevelTableAndLeavesTheList)
{
    // The walk is written for a start at level 2, and earlier tests may have left another.
    zoom_to(2);
    // Taken after the start level is reached and compared after every step, so a change to the
    // list shows at the step that caused it.
    ListValues list_before = list_values();
    gint32 list_level = b.list_zoom;
    for (const ZoomStep &step : walk) {
        zoom(step.delta);
        expect_grid_level(step.level);
        EXPECT_EQ(b.list_zoom, list_level);
        EXPECT_EQ(list_values(), list_before);
    }
    EXPECT_EQ(shown_view(), "grid");
    expect_model_only_in("grid");
}

TEST_F(Views, ListZoomFollowsTheLevelTableAndLeavesTheGrid)
{
    choose_view("list");
    zoom_to(2);
    // The hidden grid keeps its renderer settings although it has no model, so its values can be
    // read and compared while the list is shown.
    GridValues grid_before = grid_values();
    gint32 grid_level = b.grid_zoom;
    for (const ZoomStep &step : walk) {
        zoom(step.delta);
        expect_list_level(step.level);
        EXPECT_EQ(b.grid_zoom, grid_level);
        EXPECT_EQ(grid_values(), grid_before);
    }
    zoom_to(1);
    expect_list_level(1);
    expect_model_only_in("list");
}

TEST_F(Views, EachViewKeepsItsLevelAcrossSwitches)
{
    zoom_to(4);
    choose_view("list");
    zoom_to(0);
    // The list was zoomed to the other end of the range, so levels shared between the views could
    // not both hold here.
    EXPECT_EQ(b.grid_zoom, 4);

    choose_view("grid");
    expect_grid_level(4);
    EXPECT_EQ(b.list_zoom, 0);
    zoom(-1);
    expect_grid_level(3);

    choose_view("list");
    expect_list_level(0);
    zoom(+1);
    expect_list_level(1);
    EXPECT_EQ(b.grid_zoom, 3);

    choose_view("grid");
    // Leaves the grid at the level it started with, for the tests that follow in this process.
    zoom_to(2);
    expect_grid_level(2);
}

// ---- Screenshots of the zoomed views -----------------------------------------------------

struct Extent {
    int pixels = 0;
    // The start values describe an empty extent: right lies left of left and bottom above top, so
    // width and height are 0 until a pixel is counted. Both edges belong to the extent, so left 10
    // and right 12 give a width of 3.
    int left = G_MAXINT, top = G_MAXINT, right = -1, bottom = -1;
    int width() const { return right < left ? 0 : right - left + 1; }
    int height() const { return bottom < top ? 0 : bottom - top + 1; }
};

GdkRectangle on_screen(GtkWidget *widget, int x = 0, int y = 0, int width = -1, int height = -1)
{
    GdkPoint at = screen_point(widget, x, y);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    // A negative width or height means the rest of the widget from the given corner: with an
    // allocation of 400 and y = 25, the height becomes 375.
    return {at.x, at.y, width < 0 ? a.width - x : width, height < 0 ? a.height - y : height};
}

guint32 pixel(GdkPixbuf *shot, int x, int y)
{
    // Rows are found by the rowstride, as they may be padded at the end. The result is packed as
    // 0xRRGGBB, and an alpha channel, if there is one, is ignored.
    const guchar *p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    return (guint32{p[0]} << 16) | (guint32{p[1]} << 8) | p[2];
}

// Where the picture inside `area` differs from its empty bottom-right corner.
Extent drawn_extent(GdkPixbuf *shot, const GdkRectangle &area)
{
    Extent e;
    // The sample must fall on empty background, so the view needs few enough items to leave that
    // corner free at the largest level.
    guint32 background = pixel(shot, area.x + area.width - 4, area.y + area.height - 4);
    for (int y = area.y; y < area.y + area.height - 2; y++)
        for (int x = area.x; x < area.x + area.width - 2; x++) {
            guint32 p = pixel(shot, x, y);
            int diff = 0;
            // Sums the differences of the three channels: 8 in each makes 24 and counts as drawn,
            // 7 in each makes 21 and is taken for background.
            for (int shift : {0, 8, 16})
                diff += std::abs(static_cast<int>((p >> shift) & 0xff) -
                                 static_cast<int>((background >> shift) & 0xff));
            if (diff < 24)
                continue;
            e.pixels++;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.top = std::min(e.top, y);
            e.bottom = std::max(e.bottom, y);
        }
    return e;
}

GdkPixbuf *shot_of(GtkWidget *widget, const std::string &name)
{
    EXPECT_TRUE(wait_painted(widget)) << name;
    GdkPixbuf *shot = screenshot();
    if (shot != nullptr)
        save_screenshot(shot, name);
    return shot;
}

struct Shot {
    Extent drawn;
    GdkRectangle first_item; // the first row's cell in widget coordinates
};

Shot grid_shot(int level)
{
    zoom_to(level);
    Shot s{};
    g_autoptr(GdkPixbuf) shot =
        shot_of(GTK_WIDGET(b.grid_view), "grid-zoom" + std::to_string(level));
    g_autoptr(GtkTreePath) first = gtk_tree_path_new_first();
    EXPECT_TRUE(file_grid_get_item_rect(b.grid_view, first, &s.first_item));
    EXPECT_NE(shot, nullptr);
    if (shot != nullptr)
        s.drawn = drawn_extent(shot, on_screen(GTK_WIDGET(b.grid_view)));
    return s;
}

Shot list_shot(int level)
{
    zoom_to(level);
    Shot s{};
    g_autoptr(GdkPixbuf) shot =
        shot_of(GTK_WIDGET(b.list_view), "list-zoom" + std::to_string(level));
    g_autoptr(GtkTreePath) first = gtk_tree_path_new_first();
    EXPECT_TRUE(file_grid_get_cell_rect(b.list_view, first, 0, &s.first_item));
    // Rows only: the column headers sit above the first row.
    EXPECT_NE(shot, nullptr);
    if (shot != nullptr)
        s.drawn = drawn_extent(shot, on_screen(GTK_WIDGET(b.list_view), 0, s.first_item.y));
    return s;
}

// What a view shows, item by item from the top: the names it draws.
std::vector<std::string> shown_names(FileGrid *view, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) {
        g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(i, -1);
        g_autofree char *name = file_grid_get_n_list_columns(view) > 0
                                    ? file_grid_cell_text(view, path, 0)
                                    : file_grid_item_text(view, path);
        names.emplace_back(name != nullptr ? name : "?");
    }
    return names;
}

// The list's header, clicked through the display server, re-sorts the one
// store: the list and then the grid show that order, and the header its arrow.
TEST_F(Views, HeaderClicksReSortBothViews)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    TempDir tree;
    tree.file("b-middle", std::string(2000, 'x'));
    tree.file("a-large", std::string(30000, 'x'));
    tree.file("c-small", "x");
    gtk_window_present(GTK_WINDOW(b.window));
    choose_view("list");
    ASSERT_TRUE(load_and_wait(tree.path, 3));
    ASSERT_TRUE(wait_painted(GTK_WIDGET(b.list_view)));
    using Names = std::vector<std::string>;
    // The header of the column the store is sorted by shows it as soon as the list shows.
    auto arrow = [](int column) -> std::string {
        GtkWidget *box =
            gtk_bin_get_child(GTK_BIN(file_grid_get_column_button(b.list_view, column)));
        g_autoptr(GList) parts = gtk_container_get_children(GTK_CONTAINER(box));
        const char *icon = nullptr;
        for (GList *l = parts; l != nullptr; l = l->next)
            if (GTK_IS_IMAGE(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                gtk_image_get_icon_name(GTK_IMAGE(l->data), &icon, nullptr);
        return icon != nullptr ? icon : "";
    };
    EXPECT_EQ(arrow(0), "pan-down-symbolic");
    EXPECT_EQ(arrow(1), "");
    const struct {
        int column;
        int sort_id;
        GtkSortType order;
        Names names;
    } clicks[] = {
        {1, COL_SIZE, GTK_SORT_ASCENDING, {"c-small", "b-middle", "a-large"}},
        {1, COL_SIZE, GTK_SORT_DESCENDING, {"a-large", "b-middle", "c-small"}},
        {0, COL_NAME, GTK_SORT_ASCENDING, {"a-large", "b-middle", "c-small"}},
        {0, COL_NAME, GTK_SORT_DESCENDING, {"c-small", "b-middle", "a-large"}},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " order " << c.order);
        if (shown_view() != "list") {
            choose_view("list");
            ASSERT_TRUE(wait_painted(GTK_WIDGET(b.list_view)));
        }
        GtkWidget *button = file_grid_get_column_button(b.list_view, c.column);
        GtkAllocation a;
        gtk_widget_get_allocation(button, &a);
        GdkPoint at = screen_point(GTK_WIDGET(b.list_view), a.x + a.width / 2, a.y + a.height / 2);
        // Without --sync: a second click on the same header moves the pointer nowhere.
        ASSERT_TRUE(
            xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"}));
        int sort_id = -1;
        GtkSortType order = GTK_SORT_ASCENDING;
        ASSERT_TRUE(pump_until([&] {
            gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(b.store), &sort_id, &order);
            return sort_id == c.sort_id && order == c.order;
        })) << "sorted by "
            << sort_id << ", order " << order;
        EXPECT_EQ(listed_names(), c.names);
        EXPECT_EQ(shown_names(b.list_view, 3), c.names);
        for (int column = 0; column < 3; column++)
            EXPECT_EQ(arrow(column), column != c.column              ? ""
                                     : c.order == GTK_SORT_ASCENDING ? "pan-down-symbolic"
                                                                     : "pan-up-symbolic")
                << column;
        choose_view("grid");
        EXPECT_EQ(shown_names(b.grid_view, 3), c.names);
    }
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(b.store), COL_NAME, GTK_SORT_ASCENDING);
}

TEST_F(Views, ZoomedViewsDrawLargerItems)
{
    TempDir tree;
    tree.folder("Folder");
    for (const char *name : {"notes.txt", "photo.png", "script.sh", "data.bin"})
        tree.file(name, "some content");
    ASSERT_TRUE(load_and_wait(tree.path, 5));
    gtk_window_present(GTK_WINDOW(b.window));
    ASSERT_TRUE(pump_until([] { return gtk_widget_get_mapped(GTK_WIDGET(b.grid_view)); }));
    // Without a selection no highlight is drawn, which would otherwise count as painted pixels.
    select_rows({});
    // Kept so that the level can be put back after the two extremes have been shown; the same is
    // done for the list below.
    gint32 grid_start = b.grid_zoom;

    Shot small = grid_shot(0);
    Shot large = grid_shot(4);
    EXPECT_GT(large.first_item.width, small.first_item.width);
    EXPECT_GT(large.first_item.height, small.first_item.height);
    EXPECT_GT(small.drawn.pixels, 0);
    // Four times the icon edge: far more painted pixels, spread over more rows.
    EXPECT_GT(large.drawn.pixels, 2 * small.drawn.pixels);
    EXPECT_GT(large.drawn.height(), small.drawn.height());
    zoom_to(grid_start);

    choose_view("list");
    ASSERT_TRUE(pump_until([] { return gtk_widget_get_mapped(GTK_WIDGET(b.list_view)); }));
    select_rows({});
    gint32 list_start = b.list_zoom;
    small = list_shot(0);
    large = list_shot(4);
    EXPECT_GT(large.first_item.height, small.first_item.height);
    EXPECT_GT(small.drawn.pixels, 0);
    EXPECT_GT(large.drawn.pixels, small.drawn.pixels);
    EXPECT_GT(large.drawn.height(), small.drawn.height());
    zoom_to(list_start);
}

// ---- Selection as files ------------------------------------------------------------------

TEST_P(EachView, SelectionGivesTheFilesOfTheSelectedRowsInViewOrder)
{
    TempDir tree;
    for (const char *name : {"alpha", "beta", "gamma", "delta", "epsilon"})
        tree.file(name);
    tree.folder("zeta-folder");
    ASSERT_TRUE(load_and_wait(tree.path, 6));

    if (shown_view() != GetParam())
        choose_view(GetParam());
    for (const std::vector<int> &rows :
         {std::vector<int>{}, std::vector<int>{2}, std::vector<int>{0, 3, 5},
          std::vector<int>{0, 1, 2, 3, 4, 5}}) {
        SCOPED_TRACE(testing::Message() << rows.size() << " rows selected");
        select_rows(rows);
        // Expected from the view's own order of selected paths.
        std::vector<std::string> expected;
        for (int row : rows_of_paths(selected_paths()))
            expected.push_back(uri_of(tree / listed_names()[row]));
        g_autoptr(GPtrArray) files = selection();
        EXPECT_EQ(uris_of(files), expected);
        std::vector<std::string> sorted = uris_of(files), wanted;
        std::sort(sorted.begin(), sorted.end());
        for (int row : rows)
            wanted.push_back(uri_of(tree / listed_names()[row]));
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(sorted, wanted);
    }
}

// Filled from inside the signal handler. `called` tells a handler that never ran from one that
// found nothing selected.
struct VanishedProbe {
    std::vector<std::string> uris;
    bool called = false;
};

// A row-deleted handler that runs before the list's own sees the removed row still
// selected; selection() must skip it rather than read a row that is gone.
TEST_F(Views, SelectionSkipsRowsThatVanished)
{
    TempDir tree;
    for (const char *name : {"one", "two", "three"})
        tree.file(name);
    ASSERT_TRUE(load_and_wait(tree.path, 3));

    VanishedProbe probe;
    // Handlers run in the order they were connected. This one is connected while the grid is shown
    // and the list has no model, so the list's handlers, connected by the switch below, come after
    // it.
    gulong handler = g_signal_connect(
        b.store, "row-deleted", G_CALLBACK(+[](GtkTreeModel *, GtkTreePath *, gpointer data) {
            auto *p = static_cast<VanishedProbe *>(data);
            // Keeps the first answer, since that is the moment under test.
            if (p->called)
                return;
            p->called = true;
            g_autoptr(GPtrArray) files = selection();
            p->uris = uris_of(files);
        }),
        &probe);
    // The list connects to the model after the probe, so the probe runs first.
    choose_view("list");
    // Read before the removal, because afterwards row 2 has no name to look up. Row 0 keeps its
    // place and is the one file expected.
    auto names = listed_names();
    select_rows({0, 2});
    GtkTreeIter last;
    // Row 2 is the last of three and is selected, so its number points past the end of the model
    // once it is gone.
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(b.store), &last, nullptr, 2));
    gtk_list_store_remove(b.store, &last);
    // The handler holds the address of a local variable, so it must be off the store before the
    // test ends.
    g_signal_handler_disconnect(b.store, handler);

    ASSERT_TRUE(probe.called);
    EXPECT_EQ(probe.uris, std::vector<std::string>{uri_of(tree / names[0])});
    g_autoptr(GPtrArray) after = selection();
    EXPECT_EQ(uris_of(after), std::vector<std::string>{uri_of(tree / names[0])});
}

// ---- Activation --------------------------------------------------------------------------

// A test application that records the arguments of every launch, the default for text/plain.
std::string record_file;
// False when the recorder could not be set up; Activation then skips its tests, since no launch
// could be observed.
bool applications_installed = false;

void install_test_applications()
{
    record_file = install_recorder({{"korvane-test-recorder.desktop", "recorder", "NoDisplay=true\n"}},
                                   "korvane-test-recorder.desktop");
    applications_installed = !record_file.empty();
}

// The launches recorded so far: "recorder", then the URIs of its arguments.
std::vector<std::vector<std::string>> launches()
{
    return read_launches(record_file);
}

void activate_row(const std::string &mode, int row)
{
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row, -1);
    file_grid_item_activated(mode == "grid" ? b.grid_view : b.list_view, path);
}

// The centre of a row in the shown view, in that view's widget coordinates.
bool row_centre(int row, int *x, int *y)
{
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle r;
    bool grid = shown_view() == "grid";
    if (!file_grid_get_item_rect(grid ? b.grid_view : b.list_view, path, &r))
        return false;
    *x = grid ? r.x + r.width / 2 : r.x + 20;
    *y = r.y + r.height / 2;
    return r.width > 0 && r.height > 0;
}

void double_click(int row)
{
    int x = 0, y = 0;
    ASSERT_TRUE(pump_until([&] { return row_centre(row, &x, &y); }));
    // Where the row is drawn, laid out as it stands.
    ASSERT_TRUE(wait_painted(shown_widget()));
    ASSERT_TRUE(row_centre(row, &x, &y));
    GdkPoint at = screen_point(shown_widget(), x, y);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "click",
                         "--repeat", "2", "--delay", "60", "1"}));
}

void press_enter_on(int row)
{
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row, -1);
    file_grid_set_cursor(shown_view() == "grid" ? b.grid_view : b.list_view, path);
    gtk_widget_grab_focus(shown_widget());
    ASSERT_TRUE(xdotool({"key", "Return"}));
}

class Activation : public Views {
protected:
    void SetUp() override
    {
        Views::SetUp();
        if (!applications_installed)
            GTEST_SKIP() << "needs the session of tests/headless.sh";
        // Removes the launches of earlier tests, so an empty record means that this test has
        // launched nothing.
        g_remove(record_file.c_str());
        gtk_window_present(GTK_WINDOW(b.window));
        ASSERT_TRUE(pump_until([] { return gtk_widget_get_mapped(shown_widget()); }));
        // Keys go to the window with the input focus; there is no window manager to give it.
        pump_until([] { return gtk_window_is_active(GTK_WINDOW(b.window)); }, 3000);
    }
};

// How each view's activation is triggered.
enum class Trigger { Signal, DoubleClick, Enter };
// One way to activate a row: the view to use, what sets it off, and a name for the messages.
struct Way {
    const char *mode;
    Trigger trigger;
    const char *name;
};
constexpr Way ways[] = {
    {"grid", Trigger::Signal, "grid item-activated"},
    {"list", Trigger::Signal, "list row-activated"},
    {"grid", Trigger::DoubleClick, "grid double-click"},
    {"list", Trigger::DoubleClick, "list double-click"},
    {"grid", Trigger::Enter, "grid Enter"},
    {"list", Trigger::Enter, "list Enter"},
};

bool usable(const Way &way)
{
    // Looked up once for the process, while the window's focus is asked anew each time because it
    // can change.
    static const bool real_input = has_xdotool();
    if (way.trigger == Trigger::Signal)
        return true;
    if (!real_input || (way.trigger == Trigger::Enter && !gtk_window_is_active(GTK_WINDOW(b.window)))) {
        // Adds a failure and does not just skip, so a run without real input cannot pass while
        // part of the ways went untested.
        ADD_FAILURE() << way.name << ": no real input here (xdotool, window focus)";
        return false;
    }
    return true;
}

void trigger(const Way &way, int row)
{
    if (way.trigger == Trigger::Signal)
        activate_row(way.mode, row);
    else if (way.trigger == Trigger::DoubleClick)
        double_click(row);
    else
        press_enter_on(row);
}

TEST_F(Activation, FolderRowLoadsItWithAHistoryEntry)
{
    TempDir tree;
    tree.file("a-file.txt", "text");
    tree.folder("b-folder/inner");
    tree.file("b-folder/inside.txt", "text");
    g_autoptr(GFile) folder = g_file_new_for_path((tree / "b-folder").c_str());

    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        if (!usable(way))
            continue;
        if (shown_view() != way.mode)
            choose_view(way.mode);
        ASSERT_TRUE(load_and_wait(tree.path, 2));
        guint length = b.history->len;
        int row = row_of("b-folder");
        ASSERT_GE(row, 0);
        select_rows({0, 1});
        trigger(way, row);
        ASSERT_TRUE(pump_until([&] { return g_file_equal(b.current, folder); }));
        EXPECT_TRUE(wait_rows(2));
        EXPECT_EQ(b.history->len, length + 1);
        EXPECT_EQ(b.history_index + 1, b.history->len);
        EXPECT_TRUE(g_file_equal(G_FILE(g_ptr_array_index(b.history, b.history_index)), folder));
        EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.back_button)));
        EXPECT_EQ(launches().size(), 0u);
    }
}

TEST_F(Activation, FileRowLaunchesItsDefaultApplicationWithThatFileOnly)
{
    TempDir tree;
    for (const char *name : {"first.txt", "second.txt", "third.txt"})
        tree.file(name, "plain text\n");
    tree.folder("folder");
    ASSERT_TRUE(load_and_wait(tree.path, 4));
    g_autoptr(GFile) shown = g_file_new_for_path(tree.path.c_str());

    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        if (!usable(way))
            continue;
        if (shown_view() != way.mode)
            choose_view(way.mode);
        for (const char *name : {"second.txt", "third.txt"}) {
            SCOPED_TRACE(name);
            g_remove(record_file.c_str());
            guint length = b.history->len;
            select_rows({0, 1, 2, 3});
            trigger(way, row_of(name));
            auto seen = wait_launches(record_file);
            EXPECT_EQ(seen,
                      (std::vector<std::vector<std::string>>{{"recorder", uri_of(tree / name)}}));
            EXPECT_TRUE(g_file_equal(b.current, shown));
            EXPECT_EQ(b.history->len, length);
            EXPECT_EQ(row_count(), 4);
        }
    }
}

struct LaunchResult {
    bool done = false;
    std::string message;
};

// What GIO itself answers when asked to open the URI the same way.
std::string gio_launch_error(const std::string &uri)
{
    // The callback writes into this local variable, so the function has to keep the main loop
    // running until `done` is set.
    LaunchResult result;
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        +[](GObject *, GAsyncResult *async, gpointer data) {
            auto *r = static_cast<LaunchResult *>(data);
            g_autoptr(GError) error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(async, &error))
                r->message = error->message;
            r->done = true;
        },
        &result);
    EXPECT_TRUE(pump_until([&] { return result.done; }));
    return result.message;
}

bool has_default_handler(const std::string &path)
{
    // Gives the same answer as a launch would need without starting a program, so it can be asked
    // before the activation.
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autoptr(GAppInfo) app = g_file_query_default_handler(file, nullptr, nullptr);
    return app != nullptr;
}

class EachViewActivation : public Activation, public testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(Activation, EachViewActivation, testing::Values("grid", "list"),
                         view_name);

TEST_P(EachViewActivation, LaunchFailureShowsGiosMessageOnce)
{
    TempDir tree;
    // Raw bytes have no application at all; the other file vanishes after listing.
    tree.file("blob.korvane-unknown", std::string("\x00\x01\x02\xff\xfe\x00", 6));
    tree.file("vanishing.txt", "text\n");

    const std::string mode = GetParam();
    for (const char *name : {"blob.korvane-unknown", "vanishing.txt"}) {
        SCOPED_TRACE(name);
        if (shown_view() != mode)
            choose_view(mode);
        tree.file("vanishing.txt", "text\n");
        ASSERT_TRUE(load_and_wait(tree.path, 2));
        std::string path = tree / name;
        if (std::string(name) == "vanishing.txt") {
            ASSERT_EQ(g_remove(path.c_str()), 0);
        }
        // Checked without launching anything.
        ASSERT_FALSE(has_default_handler(path)) << "GIO can open " << name << " here";

        activate_row(mode, row_of(name));
        ASSERT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
        // The same launch asked for after the browser's has been answered: a second
        // one of the browser's would have been too.
        std::string message = gio_launch_error(uri_of(path));
        ASSERT_FALSE(message.empty());
        EXPECT_EQ(error_texts(), std::vector<std::string>{message});
        EXPECT_EQ(error_titles(), std::vector<std::string>{"Could not open \u201c\u2068" +
                                                           std::string(name) + "\u2069\u201d"});
        EXPECT_TRUE(launches().empty());
        close_error_dialogs();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Before GIO reads the application list for the first time.
    if (g_getenv(fresh_grid_env) == nullptr)
        install_test_applications();
    return run_tests(argc, argv);
}
