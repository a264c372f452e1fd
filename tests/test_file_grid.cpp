// The grid widget on its own, over a list store of the file model's columns:
// geometry, selection across model changes, keyboard and mouse rules, the
// accessible tree and the drag source.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gdk/gdkx.h>

#include "browse/cells.h"
#include "widgets/file_grid.h"
#include "fixture.h"

namespace {

using Names = std::vector<std::string>;

void run_until_idle()
{
    pump_until([] { return !g_main_context_pending(nullptr); }, 5000);
}

// Waits until GTK has handled every event the X server held for this process
// when called. A round trip brings them in (xdotool syncs its own input before
// it exits); GDK holds the last pointer motion back until a frame of the clock
// flushes it, so one frame passes between the two runs of the loop.
void handle_pending_events(GtkWidget *widget)
{
    gdk_display_sync(gtk_widget_get_display(widget));
    run_until_idle();
    GdkFrameClock *clock = gtk_widget_get_frame_clock(widget);
    ASSERT_NE(clock, nullptr);
    int frames = 0;
    gulong painted = g_signal_connect(
        clock, "after-paint",
        G_CALLBACK(+[](GdkFrameClock *, gpointer n) { ++*static_cast<int *>(n); }), &frames);
    gdk_frame_clock_request_phase(clock, static_cast<GdkFrameClockPhase>(
                                             GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS |
                                             GDK_FRAME_CLOCK_PHASE_AFTER_PAINT));
    EXPECT_TRUE(pump_until([&] { return frames > 0; }, 5000)) << "no frame";
    g_signal_handler_disconnect(clock, painted);
    run_until_idle();
}

enum class Layout { grid, list };

const char *layout_name(Layout layout)
{
    return layout == Layout::grid ? "grid" : "list";
}

// The list's columns as the main window builds them: Name (icon and name), Size, Modified.
void add_list_columns(FileGrid *list)
{
    int name = file_grid_append_column(list, "Name", COL_NAME, -1);
    auto *name_cells = GTK_CELL_LAYOUT(file_grid_get_column_area(list, name));
    GtkCellRenderer *pixbuf = gtk_cell_renderer_pixbuf_new();
    gtk_cell_layout_pack_start(name_cells, pixbuf, FALSE);
    gtk_cell_layout_set_cell_data_func(name_cells, pixbuf, row_icon, nullptr, nullptr);
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    gtk_cell_layout_pack_start(name_cells, text, TRUE);
    gtk_cell_layout_set_cell_data_func(name_cells, text, row_name, nullptr, nullptr);
    for (auto [title, model_column, width] :
         {std::tuple{"Size", int{COL_SIZE}, 92}, std::tuple{"Modified", int{COL_MODIFIED}, 150}}) {
        int column = file_grid_append_column(list, title, model_column, width);
        auto *cells = GTK_CELL_LAYOUT(file_grid_get_column_area(list, column));
        GtkCellRenderer *detail = gtk_cell_renderer_text_new();
        gtk_cell_layout_pack_start(cells, detail, TRUE);
        gtk_cell_layout_set_cell_data_func(cells, detail, row_details,
                                           GINT_TO_POINTER(model_column), nullptr);
    }
}

// A window of its own holding a grid, or a list, built as the main window builds it.
struct Grid {
    GtkWidget *window;
    GtkWidget *scroller;
    FileGrid *grid;
    GtkListStore *store;
    std::vector<std::string> activated;
    int draws = 0;
    int allocations = 0;

    explicit Grid(const Names &names, int width = 466, int height = 380,
                  Layout layout = Layout::grid)
    {
        store = gtk_list_store_new(COL_COUNT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_BOOLEAN,
                                   G_TYPE_UINT64, G_TYPE_UINT64, G_TYPE_ICON);
        gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), COL_NAME,
                                             GTK_SORT_ASCENDING);
        for (const auto &name : names)
            add(name);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), width, height);
        if (layout == Layout::list) {
            grid = FILE_GRID(file_grid_new_list());
            file_grid_set_model(grid, GTK_TREE_MODEL(store));
            file_grid_set_selection_mode(grid, GTK_SELECTION_MULTIPLE);
            add_list_columns(grid);
        } else {
            build_grid();
        }
        g_signal_connect(
            grid, "item-activated", G_CALLBACK(+[](FileGrid *g, GtkTreePath *path, gpointer self) {
                g_autoptr(GtkTreePath) first =
                    gtk_tree_path_new_from_indices(gtk_tree_path_get_indices(path)[0], -1);
                // The name alone, whichever layout.
                g_autofree char *name = file_grid_get_n_list_columns(g) > 0
                                            ? file_grid_cell_text(g, first, 0)
                                            : file_grid_item_text(g, first);
                static_cast<Grid *>(self)->activated.emplace_back(name);
            }),
            this);
        g_signal_connect(grid, "draw", G_CALLBACK(+[](GtkWidget *, cairo_t *, gpointer n) {
                             ++*static_cast<int *>(n);
                             return FALSE;
                         }),
                         &draws);
        g_signal_connect_after(grid, "size-allocate",
                               G_CALLBACK(+[](GtkWidget *, GdkRectangle *, gpointer n) {
                                   ++*static_cast<int *>(n);
                               }),
                               &allocations);
        scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(scroller), GTK_WIDGET(grid));
        gtk_container_add(GTK_CONTAINER(window), scroller);
        gtk_widget_show_all(window);
        gtk_widget_grab_focus(GTK_WIDGET(grid));
        settle();
        // There is no window manager to make the window active: focus it as one would.
        auto xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
        g_autofree char *command = g_strdup_printf("xdotool windowfocus --sync %lu", xid);
        g_spawn_command_line_sync(command, nullptr, nullptr, nullptr, nullptr);
        pump_until([&] { return gtk_widget_has_focus(GTK_WIDGET(grid)); }, 2000);
    }
    void build_grid()
    {
        grid = FILE_GRID(file_grid_new());
        file_grid_set_model(grid, GTK_TREE_MODEL(store));
        file_grid_set_selection_mode(grid, GTK_SELECTION_MULTIPLE);
        file_grid_set_item_width(grid, 96);
        file_grid_set_margin(grid, 10);
        file_grid_set_column_spacing(grid, 6);
        file_grid_set_row_spacing(grid, 8);
        auto *layout = GTK_CELL_LAYOUT(grid);
        GtkCellRenderer *pixbuf = gtk_cell_renderer_pixbuf_new();
        g_object_set(pixbuf, "stock-size", GTK_ICON_SIZE_DIALOG, "xalign", 0.5, nullptr);
        gtk_cell_renderer_set_fixed_size(pixbuf, 48, 48);
        gtk_cell_layout_pack_start(layout, pixbuf, FALSE);
        gtk_cell_layout_set_cell_data_func(layout, pixbuf, grid_icon, nullptr, nullptr);
        GtkCellRenderer *text = gtk_cell_renderer_text_new();
        g_object_set(text, "alignment", PANGO_ALIGN_CENTER, "xalign", 0.5, "wrap-mode",
                     PANGO_WRAP_WORD_CHAR, "wrap-width", 96, "ellipsize", PANGO_ELLIPSIZE_END,
                     nullptr);
        gtk_cell_renderer_set_fixed_size(text, 96, 38);
        gtk_cell_layout_pack_start(layout, text, FALSE);
        gtk_cell_layout_set_cell_data_func(layout, text, grid_name, nullptr, nullptr);
    }
    ~Grid()
    {
        gtk_widget_destroy(window);
        g_object_unref(store);
        gdk_display_sync(gdk_display_get_default());
        run_until_idle();
    }
    Grid(const Grid &) = delete;
    Grid &operator=(const Grid &) = delete;

    void add(const std::string &name, const char *display = nullptr)
    {
        gtk_list_store_insert_with_values(store, nullptr, -1, COL_DISPLAY_NAME, display, COL_NAME,
                                          name.c_str(), COL_IS_DIR, FALSE, -1);
    }
    bool find(const std::string &name, GtkTreeIter *iter)
    {
        auto *model = GTK_TREE_MODEL(store);
        for (gboolean ok = gtk_tree_model_get_iter_first(model, iter); ok;
             ok = gtk_tree_model_iter_next(model, iter)) {
            g_autofree char *row = nullptr;
            gtk_tree_model_get(model, iter, COL_NAME, &row, -1);
            if (name == row)
                return true;
        }
        return false;
    }
    void remove(const std::string &name)
    {
        GtkTreeIter iter;
        ASSERT_TRUE(find(name, &iter)) << name;
        gtk_list_store_remove(store, &iter);
    }
    void rename(const std::string &name, int column, const char *to)
    {
        GtkTreeIter iter;
        ASSERT_TRUE(find(name, &iter)) << name;
        gtk_list_store_set(store, &iter, column, to, -1);
    }
    // Until the grid is laid out and on screen, where real input can reach it.
    void settle()
    {
        pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(grid)) &&
                                file_grid_get_columns(grid) > 0 && draws > 0; });
    }
    // Until the grid has been laid out again after `allocations` of them.
    bool allocated_after(int before)
    {
        return pump_until([&] { return allocations > before; });
    }
    Names names_at(const std::vector<int> &rows)
    {
        Names result;
        for (int row : rows) {
            g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row, -1);
            g_autofree char *name = file_grid_get_n_list_columns(grid) > 0
                                        ? file_grid_cell_text(grid, path, 0)
                                        : file_grid_item_text(grid, path);
            result.emplace_back(name != nullptr ? name : "?");
        }
        return result;
    }
    std::vector<int> selected_rows()
    {
        std::vector<int> rows;
        GList *paths = file_grid_get_selected_items(grid);
        for (GList *l = paths; l != nullptr; l = l->next)
            rows.push_back(gtk_tree_path_get_indices(static_cast<GtkTreePath *>(l->data))[0]);
        g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
        return rows;
    }
    Names selected() { return names_at(selected_rows()); }
    int cursor()
    {
        g_autoptr(GtkTreePath) path = file_grid_get_cursor(grid);
        return path != nullptr ? gtk_tree_path_get_indices(path)[0] : -1;
    }
    void select(const Names &names)
    {
        file_grid_unselect_all(grid);
        for (const auto &name : names) {
            GtkTreeIter iter;
            ASSERT_TRUE(find(name, &iter)) << name;
            g_autoptr(GtkTreePath) path = gtk_tree_model_get_path(GTK_TREE_MODEL(store), &iter);
            file_grid_select_path(grid, path);
        }
    }
    GdkRectangle rect(int row)
    {
        g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row, -1);
        GdkRectangle r{};
        EXPECT_TRUE(file_grid_get_item_rect(grid, path, &r));
        return r;
    }
    int at(int x, int y)
    {
        g_autoptr(GtkTreePath) path = file_grid_get_path_at_pos(grid, x, y);
        return path != nullptr ? gtk_tree_path_get_indices(path)[0] : -1;
    }
};

// The zero padding makes name order equal number order, so in a freshly filled grid the name with
// number i sits in row i. The format must take exactly one int.
Names numbered(int count, const char *format = "file %03d.txt")
{
    Names names;
    for (int i = 0; i < count; i++) {
        g_autofree char *name = g_strdup_printf(format, i);
        names.emplace_back(name);
    }
    return names;
}

// ---- Geometry ---------------------------------------------------------------------------

TEST(FileGridGeometry, ItemsSitOnTheIconViewsGrid)
{
    Grid g(numbered(30));
    // 466 px hold three items of 96 + 2 * 6 padding, 6 apart, inside margins of 10.
    EXPECT_EQ(file_grid_get_columns(g.grid), 3);
    // The second column starts at 10 + 108 + 6 = 124, the third at 124 + 114 = 238, and the second
    // row at 10 + 98 + 8 = 116.
    struct {
        int row, x, y, width, height;
    } items[] = {
        {0, 10, 10, 108, 98}, {1, 124, 10, 108, 98}, {2, 238, 10, 108, 98}, {3, 10, 116, 108, 98},
    };
    for (const auto &item : items) {
        GdkRectangle r = g.rect(item.row);
        EXPECT_EQ(r.x, item.x) << item.row;
        EXPECT_EQ(r.y, item.y) << item.row;
        EXPECT_EQ(r.width, item.width) << item.row;
        EXPECT_EQ(r.height, item.height) << item.row;
    }
}

TEST(FileGridGeometry, PathAtPositionCoversItemsAndNotTheGaps)
{
    Grid g(numbered(30));
    // Items are half open: the first covers x from 10 to 117 and y from 10 to 107. The gaps then
    // run from 118 to 123 across and from 108 to 115 down, and both of their ends are probed.
    struct {
        int x, y, row;
        const char *where;
    } points[] = {
        {10, 10, 0, "first pixel of the first item"},
        {9, 10, -1, "left margin"},
        {10, 9, -1, "top margin"},
        {117, 107, 0, "last pixel of the first item"},
        {118, 50, -1, "column spacing"},
        {123, 50, -1, "last pixel of the column spacing"},
        {124, 50, 1, "first pixel of the second item"},
        {50, 108, -1, "row spacing"},
        {50, 115, -1, "last pixel of the row spacing"},
        {50, 116, 3, "second row"},
        {345, 50, 2, "last pixel of the third column"},
        {346, 50, -1, "right of the last column"},
        {-1, 50, -1, "left of the widget"},
        {50, 2000, -1, "below the last row"},
    };
    for (const auto &p : points)
        EXPECT_EQ(g.at(p.x, p.y), p.row) << p.where;
}

TEST(FileGridGeometry, PositionsFollowTheScroll)
{
    Grid g(numbered(60));
    GtkAdjustment *vadj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(g.grid));
    ASSERT_GT(gtk_adjustment_get_upper(vadj), gtk_adjustment_get_page_size(vadj));
    // 20 rows of 98 px, 8 apart, inside margins of 10.
    EXPECT_EQ(gtk_adjustment_get_upper(vadj), 10 + 20 * 98 + 19 * 8 + 10);
    // Scrolled past the first row and its spacing, less two pixels.
    gtk_adjustment_set_value(vadj, 108);
    EXPECT_EQ(g.at(50, 7), -1);
    EXPECT_EQ(g.at(50, 8), 3);
    EXPECT_EQ(g.rect(3).y, 8);
    GtkTreePath *start = nullptr, *end = nullptr;
    ASSERT_TRUE(file_grid_get_visible_range(g.grid, &start, &end));
    EXPECT_EQ(gtk_tree_path_get_indices(start)[0], 3);
    EXPECT_GE(gtk_tree_path_get_indices(end)[0], 11);
    gtk_tree_path_free(start);
    gtk_tree_path_free(end);

    g_autoptr(GtkTreePath) last = gtk_tree_path_new_from_indices(59, -1);
    file_grid_scroll_to_path(g.grid, last);
    GdkRectangle r = g.rect(59);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.y + r.height, gtk_widget_get_allocated_height(GTK_WIDGET(g.grid)));
}

TEST(FileGridGeometry, ItemSizeFollowsTheRenderersAfterAZoom)
{
    Grid g(numbered(10));
    g_autoptr(GList) cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(g.grid));
    ASSERT_EQ(g_list_length(cells), 2u);
    // What the zoom does at level 4: the width first, then the renderers.
    int before = g.allocations;
    file_grid_set_item_width(g.grid, 192);
    g_object_set(cells->data, "width", 96, "height", 96, nullptr);
    g_object_set(cells->next->data, "wrap-width", 192, "width", 192, "height", 58, nullptr);
    ASSERT_TRUE(g.allocated_after(before));
    GdkRectangle r = g.rect(1);
    EXPECT_EQ(r.width, 192 + 12);
    EXPECT_EQ(r.height, 96 + 58 + 12);
    EXPECT_EQ(r.x, 10 + 204 + 6);
}

// ---- Rows keep their identity --------------------------------------------------------------

TEST(FileGridRows, ListStoreIteratorsKeepTheirIdentity)
{
    // The grid keys rows by iterator user_data: it must survive inserts and re-sorts.
    Grid g(numbered(20));
    GtkTreeIter iter;
    ASSERT_TRUE(g.find("file 010.txt", &iter));
    gpointer identity = iter.user_data;
    g.add("aaa.txt");
    g.add("zzz.txt");
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(g.store), COL_NAME,
                                         GTK_SORT_DESCENDING);
    // The row is looked up afresh by name, so the comparison is between two independently obtained
    // iterators and not between a stale one and itself.
    ASSERT_TRUE(g.find("file 010.txt", &iter));
    EXPECT_EQ(iter.user_data, identity);
}

using Change = std::function<void(Grid &)>;

Change removing(const char *name)
{
    return [name](Grid &g) { g.remove(name); };
}

Change inserting(const char *name)
{
    return [name](Grid &g) { g.add(name); };
}

Change sorting(GtkSortType order)
{
    return [order](Grid &g) {
        gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(g.store), COL_NAME, order);
    };
}

// A re-sort that is no reversal, of rows a to f: c f a e b d. A reversal is its
// own inverse, and so hides a mix-up of old and new positions.
size_t shuffled_rank(GtkTreeModel *model, GtkTreeIter *iter)
{
    g_autofree char *name = nullptr;
    gtk_tree_model_get(model, iter, COL_NAME, &name, -1);
    return std::string("cfaebd").find(name != nullptr ? name : "");
}

void shuffle(Grid &g)
{
    auto *sortable = GTK_TREE_SORTABLE(g.store);
    gtk_tree_sortable_set_sort_func(
        sortable, COL_SIZE,
        [](GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer) {
            size_t left = shuffled_rank(model, a), right = shuffled_rank(model, b);
            return left < right ? -1 : left > right ? 1 : 0;
        },
        nullptr, nullptr);
    gtk_tree_sortable_set_sort_column_id(sortable, COL_SIZE, GTK_SORT_ASCENDING);
}

struct SelectionCase {
    const char *what;
    Names selected;
    bool select_all;
    Change change;
    Names expected;
    int expected_count;
};

TEST(FileGridRows, SelectionStaysOnItsRows)
{
    const SelectionCase cases[] = {
        {"insert before", {"c", "e"}, false, inserting("a0"), {"c", "e"}, 2},
        {"insert between", {"c", "e"}, false, inserting("d0"), {"c", "e"}, 2},
        {"insert after", {"c", "e"}, false, inserting("z"), {"c", "e"}, 2},
        {"insert right after a selected row", {"c"}, false, inserting("c0"), {"c"}, 1},
        {"delete before", {"c", "e"}, false, removing("a"), {"c", "e"}, 2},
        {"delete between", {"c", "e"}, false, removing("d"), {"c", "e"}, 2},
        {"delete a selected row", {"c", "e"}, false, removing("c"), {"e"}, 1},
        {"delete both neighbours", {"c"}, false,
         [](Grid &g) { g.remove("b"); g.remove("d"); }, {"c"}, 1},
        {"delete then insert in its place", {"c", "e"}, false,
         [](Grid &g) { g.remove("c"); g.add("c"); }, {"e"}, 1},
        {"delete the first row", {"a", "b"}, false, removing("a"), {"b"}, 1},
        {"delete the last row", {"f", "e"}, false, removing("f"), {"e"}, 1},
        {"re-sort", {"b", "e"}, false, sorting(GTK_SORT_DESCENDING), {"e", "b"}, 2},
        {"re-sort, then delete a neighbour", {"b"}, false,
         [](Grid &g) { gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(g.store), COL_NAME,
                                                             GTK_SORT_DESCENDING);
                       g.remove("c"); g.remove("b"); }, {}, 0},
        {"re-sort, not a reversal", {"b", "e"}, false, shuffle, {"e", "b"}, 2},
        {"re-sort, not a reversal, then delete the new row before", {"b"}, false,
         [](Grid &g) { shuffle(g); g.remove("e"); }, {"b"}, 1},
        {"re-sort, not a reversal, then delete the new row before and the row", {"b"}, false,
         [](Grid &g) { shuffle(g); g.remove("e"); g.remove("b"); }, {}, 0},
        {"all selected, insert", {}, true, inserting("c0"), {"a", "b", "c", "d", "e", "f"}, 6},
        {"all selected, delete", {}, true, removing("c"), {"a", "b", "d", "e", "f"}, 5},
        {"all selected, re-sort", {}, true, sorting(GTK_SORT_DESCENDING),
         {"f", "e", "d", "c", "b", "a"}, 6},
        {"all selected, re-sort, not a reversal", {}, true, shuffle,
         {"c", "f", "a", "e", "b", "d"}, 6},
        {"all selected, clear", {}, true, [](Grid &g) { gtk_list_store_clear(g.store); }, {}, 0},
        {"insert just before a selected row, then delete that row", {"c", "d"}, false,
         [](Grid &g) { g.add("b0"); g.remove("c"); }, {"d"}, 1},
        {"insert just before a selected row, then delete the next one", {"c", "d"}, false,
         [](Grid &g) { g.add("b0"); g.remove("d"); }, {"c"}, 1},
        {"all selected, insert just before a row, then delete that row", {}, true,
         [](Grid &g) { g.add("b0"); g.remove("c"); }, {"a", "b", "d", "e", "f"}, 5},
    };
    for (const auto &c : cases) {
        Grid g({"a", "b", "c", "d", "e", "f"});
        if (c.select_all)
            file_grid_select_all(g.grid);
        else
            g.select(c.selected);
        int changes = 0;
        g_signal_connect(g.grid, "selection-changed",
                         G_CALLBACK(+[](FileGrid *, gpointer n) { ++*static_cast<int *>(n); }),
                         &changes);
        c.change(g);
        EXPECT_EQ(g.selected(), c.expected) << c.what;
        EXPECT_EQ(file_grid_count_selected(g.grid), c.expected_count) << c.what;
        for (int row = 0; row < gtk_tree_model_iter_n_children(GTK_TREE_MODEL(g.store), nullptr);
             row++) {
            g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row, -1);
            auto name = g.names_at({row})[0];
            bool listed = std::find(c.expected.begin(), c.expected.end(), name) != c.expected.end();
            EXPECT_EQ(file_grid_path_is_selected(g.grid, path), listed) << c.what << ": " << name;
        }
        bool lost = c.expected_count < static_cast<int>(c.select_all ? 6 : c.selected.size());
        EXPECT_EQ(changes > 0, lost) << c.what << ": selection-changed";
    }
}

TEST(FileGridRows, SelectingManyPathsTellsOnce)
{
    // Rows a to f; a call that changes the selection tells of it once, one that does not, never.
    const struct {
        const char *what;
        GtkSelectionMode mode;
        Names before;
        std::vector<int> rows;
        Names expected;
        int told;
    } cases[] = {
        {"two", GTK_SELECTION_MULTIPLE, {}, {4, 1}, {"b", "e"}, 1},
        {"most", GTK_SELECTION_MULTIPLE, {}, {0, 1, 2, 3, 5}, {"a", "b", "c", "d", "f"}, 1},
        {"all", GTK_SELECTION_MULTIPLE, {}, {0, 1, 2, 3, 4, 5}, {"a", "b", "c", "d", "e", "f"}, 1},
        {"added to a selection", GTK_SELECTION_MULTIPLE, {"a"}, {2, 3}, {"a", "c", "d"}, 1},
        {"rows already selected", GTK_SELECTION_MULTIPLE, {"b", "e"}, {1, 4}, {"b", "e"}, 0},
        {"a row that is not there", GTK_SELECTION_MULTIPLE, {}, {6}, {}, 0},
        {"none", GTK_SELECTION_MULTIPLE, {"c"}, {}, {"c"}, 0},
        {"single: the last path stays", GTK_SELECTION_SINGLE, {"a"}, {1, 4}, {"e"}, 1},
        {"no selection", GTK_SELECTION_NONE, {}, {1, 4}, {}, 0},
    };
    for (const auto &c : cases) {
        Grid g({"a", "b", "c", "d", "e", "f"});
        g.select(c.before);
        file_grid_set_selection_mode(g.grid, c.mode);
        int told = 0;
        g_signal_connect(g.grid, "selection-changed",
                         G_CALLBACK(+[](FileGrid *, gpointer n) { ++*static_cast<int *>(n); }),
                         &told);
        GList *paths = nullptr;
        for (int row : c.rows)
            paths = g_list_append(paths, gtk_tree_path_new_from_indices(row, -1));
        file_grid_select_paths(g.grid, paths);
        g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
        EXPECT_EQ(g.selected(), c.expected) << c.what;
        EXPECT_EQ(file_grid_count_selected(g.grid), static_cast<int>(c.expected.size())) << c.what;
        EXPECT_EQ(told, c.told) << c.what;
    }
}

TEST(FileGridRows, SelectingOnlyOnePathTellsOnce)
{
    // Rows a to f, every item held by a client: one call, one "selection-changed" at most,
    // and a word to each item whose state it changed, none to the others.
    const struct {
        const char *what;
        Names before;
        bool select_all;
        int row;
        Names expected;
        int told;
        std::vector<std::pair<int, bool>> items_told; // item, new state
    } cases[] = {
        {"from none", {}, false, 2, {"c"}, 1, {{2, true}}},
        {"from others", {"a", "e"}, false, 2, {"c"}, 1, {{0, false}, {2, true}, {4, false}}},
        {"from it and others", {"c", "e"}, false, 2, {"c"}, 1, {{4, false}}},
        {"already the only one", {"c"}, false, 2, {"c"}, 0, {}},
        {"from all", {}, true, 2, {"c"}, 1,
         {{0, false}, {1, false}, {3, false}, {4, false}, {5, false}}},
        {"a row that is not there", {"b"}, false, 6, {}, 1, {{1, false}}},
    };
    for (const auto &c : cases) {
        Grid g({"a", "b", "c", "d", "e", "f"});
        AtkObject *grid = gtk_widget_get_accessible(GTK_WIDGET(g.grid));
        std::vector<AtkObject *> items;
        using Told = std::vector<std::pair<int, bool>>;
        Told items_told;
        for (int i = 0; i < 6; i++) {
            AtkObject *item = atk_object_ref_accessible_child(grid, i);
            g_object_set_data(G_OBJECT(item), "row", GINT_TO_POINTER(i));
            items.push_back(item);
        }
        if (c.select_all)
            file_grid_select_all(g.grid);
        else
            g.select(c.before);
        for (AtkObject *item : items)
            g_signal_connect(item, "state-change::selected",
                             G_CALLBACK(+[](AtkObject *heard, const char *, gboolean value,
                                            gpointer out) {
                                 static_cast<Told *>(out)->emplace_back(
                                     GPOINTER_TO_INT(g_object_get_data(G_OBJECT(heard), "row")),
                                     value);
                             }),
                             &items_told);
        int told = 0;
        g_signal_connect(g.grid, "selection-changed",
                         G_CALLBACK(+[](FileGrid *, gpointer n) { ++*static_cast<int *>(n); }),
                         &told);
        g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(c.row, -1);
        file_grid_select_only(g.grid, path);
        EXPECT_EQ(g.selected(), c.expected) << c.what;
        EXPECT_EQ(told, c.told) << c.what;
        std::sort(items_told.begin(), items_told.end());
        EXPECT_EQ(items_told, c.items_told) << c.what;
        for (AtkObject *item : items) {
            g_signal_handlers_disconnect_by_data(item, &items_told);
            g_object_unref(item);
        }
    }
}

TEST(FileGridRows, CursorFollowsItsRow)
{
    // The cursor is a position: each change must carry it along with its row, "d".
    const struct {
        const char *what;
        Change change;
        const char *expected; // null: no cursor
    } cases[] = {
        {"insert before", inserting("a0"), "d"},
        {"insert exactly at its position", inserting("c0"), "d"},
        {"insert right after it", inserting("d0"), "d"},
        {"delete before", removing("b"), "d"},
        {"delete right after it", removing("e"), "d"},
        {"delete its row: the next row takes its place", removing("d"), "e"},
        {"re-sort, a reversal", sorting(GTK_SORT_DESCENDING), "d"},
        {"re-sort, not a reversal", shuffle, "d"},
    };
    for (const auto &c : cases) {
        Grid g({"a", "b", "c", "d", "e", "f"});
        g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(3, -1);
        file_grid_set_cursor(g.grid, path);
        c.change(g);
        if (c.expected == nullptr) {
            EXPECT_EQ(g.cursor(), -1) << c.what;
        } else {
            EXPECT_EQ(g.names_at({g.cursor()}), Names{c.expected}) << c.what;
        }
    }
}

TEST(FileGridRows, ADeletedCursorRowLeavesTheCursorOnItsNeighbour)
{
    const struct {
        const char *what;
        Names rows;
        const char *cursor;
        Names selected;
        Names removed;
        const char *expected; // null: no cursor
        Names expected_selected;
    } cases[] = {
        {"middle row", {"a", "b", "c", "d", "e"}, "c", {"a", "e"}, {"c"}, "d", {"a", "e"}},
        {"middle row, selected", {"a", "b", "c", "d", "e"}, "c", {"c", "d"}, {"c"}, "d", {"d"}},
        {"first row", {"a", "b", "c"}, "a", {}, {"a"}, "b", {}},
        {"last row", {"a", "b", "c", "d", "e"}, "e", {"b"}, {"e"}, "d", {"b"}},
        {"last row, then the new last", {"a", "b", "c"}, "c", {}, {"c", "b"}, "a", {}},
        {"only row", {"a"}, "a", {"a"}, {"a"}, nullptr, {}},
        {"a row after it", {"a", "b", "c", "d"}, "b", {}, {"c"}, "b", {}},
        {"a row before it", {"a", "b", "c", "d"}, "c", {}, {"a"}, "c", {}},
    };
    for (Layout layout : {Layout::grid, Layout::list})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(layout_name(layout)) + ": " + c.what);
            Grid g(c.rows, 466, 380, layout);
            AtkObject *grid = gtk_widget_get_accessible(GTK_WIDGET(g.grid));
            ASSERT_TRUE(gtk_widget_has_focus(GTK_WIDGET(g.grid)));
            GtkTreeIter iter;
            ASSERT_TRUE(g.find(c.cursor, &iter));
            g_autoptr(GtkTreePath) path = gtk_tree_model_get_path(GTK_TREE_MODEL(g.store), &iter);
            file_grid_set_cursor(g.grid, path);
            g.select(c.selected);
            // A screen reader has heard of the cursor item and holds it.
            g_autoptr(AtkObject) focused = atk_object_ref_accessible_child(grid, g.cursor());
            std::vector<std::string> announced;
            g_signal_connect(grid, "active-descendant-changed",
                             G_CALLBACK(+[](AtkObject *, gpointer child, gpointer out) {
                                 auto *item = ATK_OBJECT(child);
                                 g_autoptr(AtkStateSet) states = atk_object_ref_state_set(item);
                                 static_cast<std::vector<std::string> *>(out)->push_back(
                                     std::string(atk_object_get_name(item)) +
                                     (atk_state_set_contains_state(states, ATK_STATE_FOCUSED)
                                          ? " focused"
                                          : " not focused"));
                             }),
                             &announced);
            for (const auto &name : c.removed)
                g.remove(name);
            g_signal_handlers_disconnect_by_data(grid, &announced);
            if (c.expected == nullptr) {
                EXPECT_EQ(g.cursor(), -1);
                EXPECT_TRUE(announced.empty());
            } else {
                EXPECT_EQ(g.names_at({g.cursor()}), Names{c.expected});
                bool moved =
                    std::find(c.removed.begin(), c.removed.end(), c.cursor) != c.removed.end();
                if (moved) {
                    ASSERT_FALSE(announced.empty());
                    EXPECT_EQ(announced.back(), std::string(c.expected) + " focused");
                } else {
                    EXPECT_TRUE(announced.empty());
                }
            }
            EXPECT_EQ(g.selected(), c.expected_selected);
        }
}

TEST(FileGridRows, StreamedRowsGrowTheScrollRange)
{
    Grid g({});
    GtkAdjustment *vadj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(g.grid));
    int before = g.allocations;
    for (const auto &name : numbered(300))
        g.add(name);
    ASSERT_TRUE(g.allocated_after(before));
    // 100 rows of three.
    EXPECT_EQ(gtk_adjustment_get_upper(vadj), 10 + 100 * 98 + 99 * 8 + 10);
}

// ---- Real input through the X server ------------------------------------------------------

bool xdotool(const std::vector<std::string> &args)
{
    // The array borrows the characters of the argument strings, which outlive the synchronous
    // call, and it must end in a null entry.
    std::vector<char *> argv{const_cast<char *>("xdotool")};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int status = 0;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      nullptr, nullptr, &status, nullptr))
        return false;
    return g_spawn_check_wait_status(status, nullptr);
}

// A real key press through the X server, to the focused window.
void press(Grid &g, guint keyval, GdkModifierType modifiers)
{
    std::string chord;
    if (modifiers & GDK_CONTROL_MASK)
        chord += "ctrl+";
    if (modifiers & GDK_SHIFT_MASK)
        chord += "shift+";
    chord += gdk_keyval_name(keyval);
    EXPECT_TRUE(xdotool({"key", chord}));
    handle_pending_events(GTK_WIDGET(g.grid));
}

// ---- Keyboard -----------------------------------------------------------------------------

struct Key {
    guint keyval;
    GdkModifierType modifiers;
};

// The modifiers are a C enum: zero is not converted to it implicitly in C++, and combining two of
// its values gives an integer, hence the casts.
constexpr auto none = static_cast<GdkModifierType>(0);
constexpr auto shift = GDK_SHIFT_MASK;
constexpr auto ctrl = GDK_CONTROL_MASK;
constexpr auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

TEST(FileGridKeyboard, KeysMoveTheCursorAndSelect)
{
    std::vector<int> all(20);
    for (int i = 0; i < 20; i++)
        all[static_cast<size_t>(i)] = i;
    // 20 items in rows of three, the last row short (18, 19); each step starts
    // where the previous one ended.
    const struct Step {
        Key key;
        int cursor;
        std::vector<int> selected;
    } steps[] = {
        {{GDK_KEY_Right, none}, 0, {0}}, // the first key puts the cursor on the first item
        {{GDK_KEY_Right, none}, 1, {1}},
        {{GDK_KEY_Right, shift}, 2, {1, 2}},
        {{GDK_KEY_Down, shift}, 5, {1, 2, 3, 4, 5}},
        {{GDK_KEY_Up, shift}, 2, {1, 2}},
        {{GDK_KEY_Right, ctrl}, 3, {1, 2}},
        {{GDK_KEY_Right, ctrl}, 4, {1, 2}},
        {{GDK_KEY_space, none}, 4, {1, 2, 4}},
        {{GDK_KEY_space, ctrl}, 4, {1, 2}},
        {{GDK_KEY_space, none}, 4, {1, 2, 4}},
        {{GDK_KEY_Down, ctrl_shift}, 7, {1, 2, 4, 5, 6, 7}},
        {{GDK_KEY_Down, none}, 10, {10}},
        {{GDK_KEY_Left, none}, 9, {9}},
        {{GDK_KEY_Up, none}, 6, {6}},
        {{GDK_KEY_Up, none}, 3, {3}},
        {{GDK_KEY_Up, none}, 0, {0}}, // from the first item of the second row
        {{GDK_KEY_Down, none}, 3, {3}},
        {{GDK_KEY_Left, none}, 2, {2}}, // to the end of the row above
        {{GDK_KEY_End, none}, 19, {19}},
        {{GDK_KEY_Up, none}, 16, {16}}, // from the short last row
        {{GDK_KEY_Right, none}, 17, {17}},
        {{GDK_KEY_Down, none}, 19, {19}}, // above the short row's end: to its last item
        {{GDK_KEY_Up, none}, 16, {16}},
        {{GDK_KEY_Left, none}, 15, {15}},
        {{GDK_KEY_Down, none}, 18, {18}}, // into the short row's first item
        {{GDK_KEY_Right, none}, 19, {19}},
        {{GDK_KEY_Down, none}, 19, {19}},
        {{GDK_KEY_Right, none}, 19, {19}},
        {{GDK_KEY_Home, shift}, 0, all},
        {{GDK_KEY_a, ctrl_shift}, 0, {}},
        {{GDK_KEY_a, ctrl}, 0, all},
        {{GDK_KEY_Up, none}, 0, {0}},
        {{GDK_KEY_Page_Down, none}, 9, {9}}, // 380 px show three rows of 106
        {{GDK_KEY_Page_Down, none}, 18, {18}},
        {{GDK_KEY_Page_Down, none}, 19, {19}},
        {{GDK_KEY_Page_Up, none}, 10, {10}},
        {{GDK_KEY_Page_Up, none}, 1, {1}},
        {{GDK_KEY_Page_Up, none}, 1, {1}},
        {{GDK_KEY_Up, none}, 1, {1}},
    };

    Grid g(numbered(20));
    ASSERT_EQ(file_grid_get_columns(g.grid), 3);
    ASSERT_TRUE(gtk_widget_has_focus(GTK_WIDGET(g.grid)));
    int n = 0;
    for (const auto &step : steps) {
        n++;
        press(g, step.key.keyval, step.key.modifiers);
        EXPECT_EQ(g.cursor(), step.cursor) << "step " << n;
        EXPECT_EQ(g.selected_rows(), step.selected) << "step " << n;
    }
}

// The same keys in the list layout: rows of one, so Up and Down step by one,
// Left and Right move nothing, and a page is as many rows as the view shows
// below its header.
TEST(FileGridKeyboard, KeysMoveTheCursorAndSelectInAList)
{
    Grid g(numbered(20), 466, 380, Layout::list);
    ASSERT_EQ(file_grid_get_columns(g.grid), 1);
    ASSERT_TRUE(gtk_widget_has_focus(GTK_WIDGET(g.grid)));
    GdkRectangle first = g.rect(0);
    ASSERT_GT(first.y, 0) << "the header sits above the first row";
    int page = (gtk_widget_get_allocated_height(GTK_WIDGET(g.grid)) - first.y) / first.height;
    ASSERT_GT(page, 1);
    ASSERT_LT(page, 19) << "the rows must not all fit on one page";
    std::vector<int> all(20);
    for (int i = 0; i < 20; i++)
        all[static_cast<size_t>(i)] = i;
    std::vector<int> to_18(all.begin(), all.end() - 1);
    const struct Step {
        Key key;
        int cursor;
        std::vector<int> selected;
    } steps[] = {
        {{GDK_KEY_Right, none}, -1, {}}, // no item beside another: no cursor yet either
        {{GDK_KEY_Down, none}, 0, {0}},  // the first key puts the cursor on the first item
        {{GDK_KEY_Down, none}, 1, {1}},
        {{GDK_KEY_Right, none}, 1, {1}},
        {{GDK_KEY_Left, shift}, 1, {1}},
        {{GDK_KEY_Down, shift}, 2, {1, 2}},
        {{GDK_KEY_Down, shift}, 3, {1, 2, 3}},
        {{GDK_KEY_Up, shift}, 2, {1, 2}},
        {{GDK_KEY_Down, ctrl}, 3, {1, 2}},
        {{GDK_KEY_space, none}, 3, {1, 2, 3}},
        {{GDK_KEY_space, ctrl}, 3, {1, 2}},
        {{GDK_KEY_Up, none}, 2, {2}},
        {{GDK_KEY_Up, none}, 1, {1}},
        {{GDK_KEY_Up, none}, 0, {0}},
        {{GDK_KEY_Up, none}, 0, {0}}, // the first row stays
        {{GDK_KEY_End, none}, 19, {19}},
        {{GDK_KEY_Down, none}, 19, {19}}, // and so does the last
        {{GDK_KEY_Up, none}, 18, {18}},
        {{GDK_KEY_Home, shift}, 0, to_18},
        {{GDK_KEY_a, ctrl_shift}, 0, {}},
        {{GDK_KEY_a, ctrl}, 0, all},
        {{GDK_KEY_Escape, none}, 0, {}},
        {{GDK_KEY_Page_Down, none}, page, {page}},
        {{GDK_KEY_End, none}, 19, {19}},
        {{GDK_KEY_Page_Down, none}, 19, {19}},
        {{GDK_KEY_Page_Up, none}, 19 - page, {19 - page}},
        {{GDK_KEY_Home, none}, 0, {0}},
        {{GDK_KEY_Page_Up, none}, 0, {0}},
    };
    int n = 0;
    for (const auto &step : steps) {
        n++;
        press(g, step.key.keyval, step.key.modifiers);
        EXPECT_EQ(g.cursor(), step.cursor) << "step " << n;
        EXPECT_EQ(g.selected_rows(), step.selected) << "step " << n;
    }
}

// The signal, without arguments, that the grid's class binds to a key; "" for none.
std::string bound_signal(FileGrid *grid, guint keyval, GdkModifierType modifiers)
{
    // The list's class inherits the grid's bindings, as GTK looks them up.
    for (GType type = G_OBJECT_TYPE(grid); type != GTK_TYPE_CONTAINER; type = g_type_parent(type)) {
        GtkBindingSet *set = gtk_binding_set_by_class(g_type_class_peek(type));
        for (GtkBindingEntry *e = set->entries; e != nullptr; e = e->set_next)
            if (e->keyval == keyval && e->modifiers == modifiers && e->signals != nullptr &&
                e->signals->n_args == 0)
                return e->signals->signal_name;
    }
    return "";
}

TEST(FileGridKeyboard, BindingSignalsToggleClearSelectAndActivate)
{
    // Nine items in rows of three. For keys the server's keymap lacks, the
    // test emits the signal that the class binds to the key.
    const struct {
        const char *what;
        Key key;
        bool through_x;
        int cursor_before; // -1: none
        std::vector<int> selected_before;
        int cursor;
        std::vector<int> selected;
        Names activated;
    } cases[] = {
        {"Space selects the cursor item, and opens nothing",
         {GDK_KEY_space, none},
         true,
         4,
         {1},
         4,
         {1, 4},
         {}},
        {"Space again unselects it", {GDK_KEY_space, none}, true, 4, {1, 4}, 4, {1}, {}},
        {"Ctrl+Space toggles too", {GDK_KEY_space, ctrl}, true, 2, {0}, 2, {0, 2}, {}},
        {"keypad Space toggles", {GDK_KEY_KP_Space, none}, false, 2, {0, 2}, 2, {0}, {}},
        {"Space without a cursor toggles the first item",
         {GDK_KEY_space, none},
         true,
         -1,
         {5},
         0,
         {0, 5},
         {}},
        {"Escape clears the selection and keeps the cursor",
         {GDK_KEY_Escape, none},
         true,
         3,
         {1, 3, 8},
         3,
         {},
         {}},
        {"Shift+Ctrl+A clears it too", {GDK_KEY_a, ctrl_shift}, true, 3, {1, 3, 8}, 3, {}, {}},
        {"Ctrl+A selects every item",
         {GDK_KEY_a, ctrl},
         true,
         6,
         {2},
         6,
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         {}},
        {"Return opens the cursor item once and keeps the selection",
         {GDK_KEY_Return, none},
         true,
         7,
         {1, 2},
         7,
         {1, 2},
         {"file 007.txt"}},
        {"keypad Enter opens it", {GDK_KEY_KP_Enter, none}, true, 5, {}, 5, {}, {"file 005.txt"}},
        {"ISO Enter opens it", {GDK_KEY_ISO_Enter, none}, false, 0, {}, 0, {}, {"file 000.txt"}},
        {"Return without a cursor opens nothing",
         {GDK_KEY_Return, none},
         true,
         -1,
         {3},
         -1,
         {3},
         {}},
    };
    for (Layout layout : {Layout::grid, Layout::list}) {
        Grid g(numbered(9), 466, 380, layout);
        ASSERT_EQ(file_grid_get_columns(g.grid), layout == Layout::grid ? 3 : 1);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(layout_name(layout)) + ": " + c.what);
            g_autoptr(GtkTreePath) at = c.cursor_before >= 0
                                            ? gtk_tree_path_new_from_indices(c.cursor_before, -1)
                                            : nullptr;
            file_grid_set_cursor(g.grid, at);
            std::vector<std::string> names;
            for (int row : c.selected_before)
                names.push_back(g.names_at({row})[0]);
            g.select(names);
            g.activated.clear();
            if (c.through_x) {
                press(g, c.key.keyval, c.key.modifiers);
            } else {
                std::string signal = bound_signal(g.grid, c.key.keyval, c.key.modifiers);
                ASSERT_FALSE(signal.empty()) << "no binding";
                gboolean handled = FALSE;
                if (signal == "activate-cursor-item")
                    g_signal_emit_by_name(g.grid, signal.c_str(), &handled);
                else
                    g_signal_emit_by_name(g.grid, signal.c_str());
            }
            EXPECT_EQ(g.cursor(), c.cursor);
            EXPECT_EQ(g.selected_rows(), c.selected);
            EXPECT_EQ(g.activated, c.activated);
        }
    }
}

TEST(FileGridKeyboard, TheCursorScrollsIntoViewAndEnterActivates)
{
    Grid g(numbered(200));
    press(g, GDK_KEY_End, none);
    GdkRectangle r = g.rect(199);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.y + r.height, gtk_widget_get_allocated_height(GTK_WIDGET(g.grid)));
    press(g, GDK_KEY_Home, none);
    EXPECT_EQ(g.rect(0).y, 10);
    press(g, GDK_KEY_Right, none);
    press(g, GDK_KEY_Return, none);
    EXPECT_EQ(g.activated, Names{"file 001.txt"});
}

// ---- Mouse ---------------------------------------------------------------------------------

// Screen coordinates of a point of the grid.
std::pair<int, int> on_screen(Grid &g, int x, int y)
{
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(g.grid)), &ox, &oy);
    return {ox + x, oy + y};
}

void move_to(Grid &g, int x, int y)
{
    auto [sx, sy] = on_screen(g, x, y);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(sx), std::to_string(sy)}));
    handle_pending_events(GTK_WIDGET(g.grid));
}

void click(Grid &g, int x, int y, const char *modifier = nullptr, int clicks = 1)
{
    move_to(g, x, y);
    if (modifier != nullptr) {
        ASSERT_TRUE(xdotool({"keydown", modifier}));
    }
    ASSERT_TRUE(xdotool({"click", "--repeat", std::to_string(clicks), "--delay", "40", "1"}));
    if (modifier != nullptr) {
        ASSERT_TRUE(xdotool({"keyup", modifier}));
    }
    handle_pending_events(GTK_WIDGET(g.grid));
}

std::pair<int, int> centre(Grid &g, int row)
{
    GdkRectangle r = g.rect(row);
    return {r.x + r.width / 2, r.y + r.height / 2};
}

TEST(FileGridMouse, ClicksSelectAsTheIconViewDid)
{
    Grid g(numbered(20));
    struct Click {
        int row; // -1: empty space below the items
        const char *modifier;
        // Each row starts from the selection and anchor of the one before. Control on 4 sets the
        // anchor there, so shift on 7 gives 4..7 and drops 2. Control on 5 takes it out but moves
        // the anchor to it, so control with shift on 9 adds 5..9 to the remaining 4, 6 and 7. A
        // click that hits no item clears the selection, unless control is held.
        std::vector<int> selected;
    } clicks[] = {
        {2, nullptr, {2}},
        {4, "ctrl", {2, 4}},
        {7, "shift", {4, 5, 6, 7}},
        {5, "ctrl", {4, 6, 7}},
        {9, "ctrl+shift", {4, 5, 6, 7, 8, 9}}, // from the anchor, 5, added to the rest
        {6, nullptr, {6}}, // a plain click on a selected item keeps only it, on release
        {-1, nullptr, {}},
        {3, nullptr, {3}},
        {-1, "ctrl", {3}},
    };
    for (const auto &c : clicks) {
        // An x of 120 lies between the first item's last pixel, 117, and the second item's first,
        // 124, so this click hits no item.
        auto [x, y] = c.row >= 0 ? centre(g, c.row) : std::pair{120, 50}; // the column spacing
        click(g, x, y, c.modifier);
        EXPECT_EQ(g.selected_rows(), c.selected) << "click on " << c.row;
        // A click that hits no item is checked for its selection only.
        if (c.row >= 0) {
            EXPECT_EQ(g.cursor(), c.row);
        }
    }
}

TEST(FileGridMouse, DoubleClickActivatesTheItem)
{
    Grid g(numbered(20));
    auto [x, y] = centre(g, 4);
    click(g, x, y, nullptr, 2);
    // One entry means that the two clicks together activate once, and that the first click alone
    // does not.
    EXPECT_EQ(g.activated, Names{"file 004.txt"});
    EXPECT_EQ(g.selected_rows(), std::vector<int>{4});
}

TEST(FileGridMouse, RubberBandSelectsWhatItCovers)
{
    Grid g(numbered(20));
    g.select({"file 019.txt"});
    // From the spacing left of item 1 down into item 7: the band touches columns 1 and 2, rows 0 to 2.
    move_to(g, 120, 30);
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    handle_pending_events(GTK_WIDGET(g.grid));
    move_to(g, 200, 150);
    move_to(g, 300, 250);
    EXPECT_EQ(g.selected_rows(), (std::vector<int>{1, 2, 4, 5, 7, 8}));
    // Shrinking the band gives back what it left.
    move_to(g, 200, 60);
    EXPECT_EQ(g.selected_rows(), (std::vector<int>{1}));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    handle_pending_events(GTK_WIDGET(g.grid));
    EXPECT_EQ(g.selected_rows(), (std::vector<int>{1}));
}

// The list takes the same clicks on its rows, anywhere along them, and its
// empty space is below the last row.
TEST(FileGridMouse, ClicksSelectInAListAsInTheGrid)
{
    Grid g(numbered(8), 466, 380, Layout::list);
    GdkRectangle last = g.rect(7);
    int below = last.y + last.height + 20;
    ASSERT_LT(below, gtk_widget_get_allocated_height(GTK_WIDGET(g.grid)));
    struct Click {
        int row; // -1: empty space below the rows
        int x;   // along the row: the Name, Size and Modified cells
        const char *modifier;
        std::vector<int> selected;
    } clicks[] = {
        {2, 40, nullptr, {2}},
        {4, 300, "ctrl", {2, 4}},
        {6, 420, "shift", {4, 5, 6}},
        {5, 40, "ctrl", {4, 6}},
        {7, 40, "ctrl+shift", {4, 5, 6, 7}},
        {6, 300, nullptr, {6}},
        {-1, 40, nullptr, {}},
        {3, 40, nullptr, {3}},
        {-1, 40, "ctrl", {3}},
    };
    for (const auto &c : clicks) {
        int y = c.row >= 0 ? g.rect(c.row).y + g.rect(c.row).height / 2 : below;
        click(g, c.x, y, c.modifier);
        EXPECT_EQ(g.selected_rows(), c.selected) << "click on " << c.row << " at " << c.x;
        if (c.row >= 0) {
            EXPECT_EQ(g.cursor(), c.row);
        }
    }
    auto [x, y] = centre(g, 1);
    click(g, x, y, nullptr, 2);
    EXPECT_EQ(g.activated, Names{"file 001.txt"});
}

TEST(FileGridMouse, ARubberBandInAListSelectsTheRowsItCrosses)
{
    Grid g(numbered(8), 466, 380, Layout::list);
    g.select({"file 000.txt"});
    // A plain press below the rows clears the selection, as in the grid, and the band goes up.
    GdkRectangle last = g.rect(7);
    move_to(g, 200, last.y + last.height + 30);
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    handle_pending_events(GTK_WIDGET(g.grid));
    EXPECT_EQ(g.selected_rows(), std::vector<int>{});
    move_to(g, 220, g.rect(5).y + 2);
    EXPECT_EQ(g.selected_rows(), (std::vector<int>{5, 6, 7}));
    move_to(g, 230, g.rect(7).y + 2);
    EXPECT_EQ(g.selected_rows(), (std::vector<int>{7}));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    handle_pending_events(GTK_WIDGET(g.grid));
    EXPECT_EQ(g.selected_rows(), (std::vector<int>{7}));
}

// The arrow each header shows: "" when hidden, else its icon's name.
std::string arrow_of(FileGrid *list, int column)
{
    GtkWidget *box = gtk_bin_get_child(GTK_BIN(file_grid_get_column_button(list, column)));
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList *l = children; l != nullptr; l = l->next) {
        if (!GTK_IS_IMAGE(l->data))
            continue;
        if (!gtk_widget_get_visible(GTK_WIDGET(l->data)))
            return "";
        const char *name = nullptr;
        gtk_image_get_icon_name(GTK_IMAGE(l->data), &name, nullptr);
        return name != nullptr ? name : "?";
    }
    return "?";
}

// Narrower than its fixed columns, the list scrolls sideways, header and rows together.
TEST(FileGridGeometry, AListScrolledSidewaysTakesItsHeaderAlong)
{
    Grid g(numbered(5), 200, 300, Layout::list);
    GtkAdjustment *hadj = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(g.grid));
    ASSERT_GT(gtk_adjustment_get_upper(hadj), gtk_adjustment_get_page_size(hadj));
    GtkWidget *size = file_grid_get_column_button(g.grid, 1);
    GtkAllocation before;
    gtk_widget_get_allocation(size, &before);
    g_autoptr(GtkTreePath) first = gtk_tree_path_new_first();
    GdkRectangle cell_before, cell_after;
    ASSERT_TRUE(file_grid_get_cell_rect(g.grid, first, 1, &cell_before));
    EXPECT_EQ(before.x, cell_before.x);
    int allocations = g.allocations;
    gtk_adjustment_set_value(hadj, 30);
    ASSERT_TRUE(g.allocated_after(allocations));
    GtkAllocation after;
    gtk_widget_get_allocation(size, &after);
    ASSERT_TRUE(file_grid_get_cell_rect(g.grid, first, 1, &cell_after));
    EXPECT_EQ(cell_after.x, cell_before.x - 30);
    EXPECT_EQ(after.x, cell_after.x);
}

// Real clicks on the header buttons sort the model, and the arrows show how.
TEST(FileGridMouse, HeaderClicksSortTheModelAndShowTheOrder)
{
    Grid g({}, 466, 380, Layout::list);
    const struct {
        const char *name;
        guint64 size;
        guint64 modified;
    } rows[] = {{"b", 30, 100}, {"a", 10, 300}, {"c", 20, 200}};
    for (const auto &r : rows)
        gtk_list_store_insert_with_values(g.store, nullptr, -1, COL_NAME, r.name, COL_IS_DIR, FALSE,
                                          COL_SIZE, r.size, COL_MODIFIED, r.modified, -1);
    ASSERT_TRUE(pump_until([&] { return g.rect(2).height > 0 && g.draws > 0; }));
    auto order = [&] { return g.names_at({0, 1, 2}); };
    ASSERT_EQ(order(), (Names{"a", "b", "c"}));
    EXPECT_EQ(arrow_of(g.grid, 0), "pan-down-symbolic");
    EXPECT_EQ(arrow_of(g.grid, 1), "");

    const struct {
        int column;
        int sort_id;
        GtkSortType sort_order;
        Names order;
        const char *arrow;
    } cases[] = {
        {1, COL_SIZE, GTK_SORT_ASCENDING, {"a", "c", "b"}, "pan-down-symbolic"},
        {1, COL_SIZE, GTK_SORT_DESCENDING, {"b", "c", "a"}, "pan-up-symbolic"},
        {2, COL_MODIFIED, GTK_SORT_ASCENDING, {"b", "c", "a"}, "pan-down-symbolic"},
        {1, COL_SIZE, GTK_SORT_ASCENDING, {"a", "c", "b"}, "pan-down-symbolic"},
        {0, COL_NAME, GTK_SORT_ASCENDING, {"a", "b", "c"}, "pan-down-symbolic"},
        {0, COL_NAME, GTK_SORT_DESCENDING, {"c", "b", "a"}, "pan-up-symbolic"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(file_grid_get_column_title(g.grid, c.column));
        GtkAllocation button;
        gtk_widget_get_allocation(file_grid_get_column_button(g.grid, c.column), &button);
        click(g, button.x + button.width / 2, button.y + button.height / 2);
        int sort_id = -1;
        GtkSortType sort_order = GTK_SORT_ASCENDING;
        gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(g.store), &sort_id, &sort_order);
        EXPECT_EQ(sort_id, c.sort_id);
        EXPECT_EQ(sort_order, c.sort_order);
        EXPECT_EQ(order(), c.order);
        for (int column = 0; column < 3; column++)
            EXPECT_EQ(arrow_of(g.grid, column), column == c.column ? c.arrow : "") << column;
        // A click on the header is not a click on the rows.
        EXPECT_EQ(g.selected_rows(), std::vector<int>{});
    }
}

// ---- Drag source --------------------------------------------------------------------------

TEST(FileGridDrag, DraggingOffersTheSelectionThroughDragDataGet)
{
    Grid g(numbered(20), 466, 380);
    GtkTargetEntry targets[] = {{const_cast<char *>("text/uri-list"), GTK_TARGET_SAME_APP, 0}};
    file_grid_enable_model_drag_source(g.grid, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);

    // A drop zone beside the grid, in a window of its own.
    GtkWidget *zone_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *zone = gtk_event_box_new();
    gtk_widget_set_size_request(zone, 200, 200);
    gtk_container_add(GTK_CONTAINER(zone_window), zone);
    gtk_window_move(GTK_WINDOW(zone_window), 600, 0);
    gtk_drag_dest_set(zone, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
    std::vector<std::string> received;
    g_signal_connect(zone, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget *, GdkDragContext *, int, int, GtkSelectionData *data,
                                    guint, guint, gpointer out) {
                         g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
                         for (char **u = uris; u != nullptr && *u != nullptr; u++)
                             static_cast<std::vector<std::string> *>(out)->emplace_back(*u);
                     }),
                     &received);
    gtk_widget_show_all(zone_window);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(zone); }));
    handle_pending_events(GTK_WIDGET(g.grid)); // the server has mapped it: the drag finds it there

    // The handler sees the selection as it is when the drop asks for the data.
    g_signal_connect(g.grid, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget *widget, GdkDragContext *, GtkSelectionData *data,
                                    guint, guint, gpointer) {
                         std::vector<std::string> uris;
                         GList *paths = file_grid_get_selected_items(FILE_GRID(widget));
                         for (GList *l = paths; l != nullptr; l = l->next) {
                             g_autofree char *name = file_grid_item_text(
                                 FILE_GRID(widget), static_cast<GtkTreePath *>(l->data));
                             uris.push_back(std::string("file:///") + name);
                         }
                         g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
                         std::vector<char *> v;
                         for (auto &u : uris)
                             v.push_back(u.data());
                         v.push_back(nullptr);
                         gtk_selection_data_set_uris(data, v.data());
                         g_signal_stop_emission_by_name(widget, "drag-data-get");
                     }),
                     nullptr);

    GdkDragContext *drag = nullptr;
    g_signal_connect(g.grid, "drag-begin",
                     G_CALLBACK(+[](GtkWidget *, GdkDragContext *context, gpointer out) {
                         g_set_object(static_cast<GdkDragContext **>(out), context);
                     }),
                     &drag);

    g.select({"file 001.txt", "file 004.txt"});
    auto [x, y] = centre(g, 4);
    move_to(g, x, y);
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    handle_pending_events(GTK_WIDGET(g.grid));
    // Dragging a member of the selection keeps the whole selection.
    for (int step = 1; step <= 10; step++)
        move_to(g, x + step * 60, y);
    int zx = 0, zy = 0;
    gdk_window_get_origin(gtk_widget_get_window(zone), &zx, &zy);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(zx + 100), std::to_string(zy + 100)}));
    // Dropped before the zone has answered the drag over it, the drop would be refused.
    ASSERT_TRUE(pump_until([&] {
        return drag != nullptr && gdk_drag_context_get_selected_action(drag) != 0;
    })) << "the drop zone did not accept the drag";
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    EXPECT_TRUE(pump_until([&] { return !received.empty(); }, 3000));
    EXPECT_EQ(received, (Names{"file:///file 001.txt", "file:///file 004.txt"}));
    EXPECT_EQ(g.selected_rows(), (std::vector<int>{1, 4}));
    g_clear_object(&drag);
    gtk_widget_destroy(zone_window);
}

// ---- Accessible ---------------------------------------------------------------------------

AtkObject *accessible(Grid &g)
{
    return gtk_widget_get_accessible(GTK_WIDGET(g.grid));
}

TEST(FileGridAccessible, ItemsAreNamedByTheirShownNames)
{
    Grid g({"a.txt", "b.txt"});
    g.add("c-raw", "C shown");
    AtkObject *grid = accessible(g);
    EXPECT_EQ(atk_object_get_n_accessible_children(grid), 3);
    // This state tells assistive clients that the children come and go and should not be cached,
    // which suits items that are made on request.
    EXPECT_TRUE(atk_state_set_contains_state(atk_object_ref_state_set(grid),
                                             ATK_STATE_MANAGES_DESCENDANTS));
    // The third row is found by its raw name in the store but must be announced by its display
    // name; the first two have none and fall back to the raw one.
    const char *names[] = {"a.txt", "b.txt", "C shown"};
    for (int i = 0; i < 3; i++) {
        g_autoptr(AtkObject) item = atk_object_ref_accessible_child(grid, i);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(atk_object_get_name(item), names[i]);
        EXPECT_EQ(atk_object_get_index_in_parent(item), i);
        EXPECT_EQ(atk_object_get_parent(item), grid);
        // A second request gives the same object while a client holds it.
        g_autoptr(AtkObject) again = atk_object_ref_accessible_child(grid, i);
        EXPECT_EQ(again, item);
    }
}

// The state set is a new reference on every call, released here, so each check reads the current
// state.
bool has_state(AtkObject *object, AtkStateType state)
{
    g_autoptr(AtkStateSet) states = atk_object_ref_state_set(object);
    return atk_state_set_contains_state(states, state);
}

TEST(FileGridAccessible, ItemsFollowTheirRowsAndDieWithThem)
{
    // A client holds the item of "d", and has read its name, when the rows change.
    const struct {
        const char *what;
        Change change;
        int index; // -1: defunct
        const char *name;
    } cases[] = {
        {"insert before", inserting("a"), 2, "d"},
        {"insert after", inserting("e"), 1, "d"},
        {"delete before", removing("b"), 0, "d"},
        {"re-sort", sorting(GTK_SORT_DESCENDING), 0, "d"},
        {"rename its row", [](Grid &g) { g.rename("d", COL_NAME, "c"); }, 1, "c"},
        {"rename its row to sort first", [](Grid &g) { g.rename("d", COL_NAME, "a"); }, 0, "a"},
        {"give its row a shown name", [](Grid &g) { g.rename("d", COL_DISPLAY_NAME, "D shown"); },
         1, "D shown"},
        {"delete its row", removing("d"), -1, nullptr},
    };
    for (const auto &c : cases) {
        Grid g({"b", "d"});
        AtkObject *grid = accessible(g);
        g_autoptr(AtkObject) d = atk_object_ref_accessible_child(grid, 1);
        EXPECT_STREQ(atk_object_get_name(d), "d") << c.what;
        c.change(g);
        EXPECT_EQ(atk_object_get_n_accessible_children(grid),
                  gtk_tree_model_iter_n_children(GTK_TREE_MODEL(g.store), nullptr))
            << c.what;
        if (c.index < 0) {
            EXPECT_TRUE(has_state(d, ATK_STATE_DEFUNCT)) << c.what;
            continue;
        }
        EXPECT_FALSE(has_state(d, ATK_STATE_DEFUNCT)) << c.what;
        EXPECT_EQ(atk_object_get_index_in_parent(d), c.index) << c.what;
        EXPECT_STREQ(atk_object_get_name(d), c.name) << c.what;
        g_autoptr(AtkObject) again = atk_object_ref_accessible_child(grid, c.index);
        EXPECT_EQ(again, d) << c.what;
    }
}

TEST(FileGridAccessible, SelectionAndFocusAreReported)
{
    Grid g(numbered(10));
    AtkObject *grid = accessible(g);
    ASSERT_TRUE(ATK_IS_SELECTION(grid));
    auto *selection = ATK_SELECTION(grid);

    g.select({"file 003.txt", "file 007.txt"});
    EXPECT_EQ(atk_selection_get_selection_count(selection), 2);
    g_autoptr(AtkObject) second = atk_selection_ref_selection(selection, 1);
    EXPECT_STREQ(atk_object_get_name(second), "file 007.txt");
    EXPECT_TRUE(atk_selection_is_child_selected(selection, 3));
    EXPECT_FALSE(atk_selection_is_child_selected(selection, 4));
    EXPECT_TRUE(has_state(second, ATK_STATE_SELECTED));

    // Through the interface: the grid's own selection changes.
    EXPECT_TRUE(atk_selection_add_selection(selection, 5));
    EXPECT_EQ(g.selected_rows(), (std::vector<int>{3, 5, 7}));
    EXPECT_TRUE(atk_selection_remove_selection(selection, 0)); // the first selected: row 3
    EXPECT_EQ(g.selected_rows(), (std::vector<int>{5, 7}));
    EXPECT_TRUE(has_state(second, ATK_STATE_SELECTED));
    // Select all marks no row: every item still reads as selected, and one a client holds hears it.
    g_autoptr(AtkObject) first = atk_object_ref_accessible_child(grid, 0);
    EXPECT_FALSE(has_state(first, ATK_STATE_SELECTED));
    int told = -1;
    g_signal_connect(first, "state-change::selected",
                     G_CALLBACK(+[](AtkObject *, const char *, gboolean value, gpointer out) {
                         *static_cast<int *>(out) = value;
                     }),
                     &told);
    EXPECT_TRUE(atk_selection_select_all_selection(selection));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(atk_selection_get_selection_count(selection), 10);
    EXPECT_EQ(g.selected_rows(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int i = 0; i < 10; i++) {
        g_autoptr(AtkObject) item = atk_object_ref_accessible_child(grid, i);
        EXPECT_TRUE(has_state(item, ATK_STATE_SELECTED)) << "item " << i << " after select all";
        EXPECT_TRUE(atk_selection_is_child_selected(selection, i)) << i;
    }
    g_autoptr(AtkObject) ninth = atk_selection_ref_selection(selection, 9);
    EXPECT_STREQ(atk_object_get_name(ninth), "file 009.txt");
    EXPECT_TRUE(atk_selection_clear_selection(selection));
    EXPECT_TRUE(g.selected_rows().empty());
    EXPECT_FALSE(has_state(second, ATK_STATE_SELECTED));

    // The cursor item is the focused one, announced as the active descendant.
    AtkObject *announced = nullptr;
    g_signal_connect(grid, "active-descendant-changed",
                     G_CALLBACK(+[](AtkObject *, gpointer child, gpointer out) {
                         *static_cast<AtkObject **>(out) = ATK_OBJECT(child);
                     }),
                     &announced);
    press(g, GDK_KEY_Right, none);
    press(g, GDK_KEY_Right, none);
    ASSERT_NE(announced, nullptr);
    EXPECT_STREQ(atk_object_get_name(announced), "file 001.txt");
    EXPECT_TRUE(has_state(announced, ATK_STATE_FOCUSED));
    EXPECT_TRUE(has_state(announced, ATK_STATE_SELECTED));
    EXPECT_TRUE(has_state(announced, ATK_STATE_SHOWING));
}

TEST(FileGridAccessible, AKeyInABigGridTellsOnlyOfTheItemsItChanged)
{
    // A client holds every item of 5,000; one is selected, and Right moves the selection on.
    Grid g(numbered(5000, "file %04d.txt"));
    AtkObject *grid = accessible(g);
    g_autoptr(GtkTreePath) first = gtk_tree_path_new_first();
    file_grid_set_cursor(g.grid, first);
    file_grid_select_path(g.grid, first);
    struct Heard {
        int events = 0;
        std::vector<std::pair<int, bool>> selected; // item, state
    } heard;
    std::vector<AtkObject *> items;
    for (int i = 0; i < atk_object_get_n_accessible_children(grid); i++) {
        AtkObject *item = atk_object_ref_accessible_child(grid, i);
        g_object_set_data(G_OBJECT(item), "row", GINT_TO_POINTER(i));
        g_signal_connect(item, "state-change",
                         G_CALLBACK(+[](AtkObject *item_heard, const char *state, gboolean value,
                                        gpointer out) {
                             auto *h = static_cast<Heard *>(out);
                             h->events++;
                             if (g_strcmp0(state, "selected") == 0)
                                 h->selected.emplace_back(
                                     GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item_heard), "row")),
                                     value);
                         }),
                         &heard);
        items.push_back(item);
    }
    ASSERT_EQ(items.size(), 5000u);
    g_signal_connect(grid, "selection-changed",
                     G_CALLBACK(+[](AtkObject *, gpointer out) { static_cast<Heard *>(out)->events++; }),
                     &heard);
    press(g, GDK_KEY_Right, none);
    EXPECT_EQ(g.selected_rows(), std::vector<int>{1});
    std::sort(heard.selected.begin(), heard.selected.end());
    EXPECT_EQ(heard.selected, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}}));
    EXPECT_LT(heard.events, 10);
    for (AtkObject *item : items) {
        g_signal_handlers_disconnect_by_data(item, &heard);
        g_object_unref(item);
    }
    g_signal_handlers_disconnect_by_data(grid, &heard);
}

TEST(FileGridAccessible, AChangedRowRetellsTheNameOfItsHeldItem)
{
    // A client holds the item of "d" (and, in the list, its cells) and has read their names.
    const struct {
        const char *what;
        Layout layout;
        bool focused;
        Change change;
        int names_told;        // the item's
        int cell_names_told;   // its first cell's, in the list
        int focus_retold;      // "active-descendant-changed" for it
        const char *name;
    } cases[] = {
        {"renamed", Layout::grid, false, [](Grid &g) { g.rename("d", COL_NAME, "c"); }, 1, 0, 0,
         "c"},
        {"renamed, focused", Layout::grid, true, [](Grid &g) { g.rename("d", COL_NAME, "c"); }, 1,
         0, 1, "c"},
        {"renamed to sort first, focused", Layout::grid, true,
         [](Grid &g) { g.rename("d", COL_NAME, "a"); }, 1, 0, 1, "a"},
        {"given a shown name", Layout::grid, false,
         [](Grid &g) { g.rename("d", COL_DISPLAY_NAME, "D shown"); }, 1, 0, 0, "D shown"},
        {"changed, not its name", Layout::grid, true,
         [](Grid &g) {
             GtkTreeIter iter;
             ASSERT_TRUE(g.find("d", &iter));
             gtk_list_store_set(g.store, &iter, COL_SIZE, guint64{4096}, -1);
         },
         0, 0, 0, "d"},
        {"another row renamed", Layout::grid, true, [](Grid &g) { g.rename("b", COL_NAME, "c"); },
         0, 0, 0, "d"},
        {"renamed in the list, focused", Layout::list, true,
         [](Grid &g) { g.rename("d", COL_NAME, "c"); }, 1, 1, 1, "c"},
    };
    for (const auto &c : cases) {
        Grid g({"b", "d"}, 466, 380, c.layout);
        AtkObject *grid = accessible(g);
        g_autoptr(AtkObject) d = atk_object_ref_accessible_child(grid, 1);
        EXPECT_STREQ(atk_object_get_name(d), "d") << c.what;
        g_autoptr(AtkObject) cell =
            c.layout == Layout::list ? atk_object_ref_accessible_child(d, 0) : nullptr;
        if (cell != nullptr) {
            EXPECT_STREQ(atk_object_get_name(cell), "d") << c.what;
        }
        if (c.focused) {
            g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(1, -1);
            file_grid_set_cursor(g.grid, path);
            ASSERT_TRUE(has_state(d, ATK_STATE_FOCUSED)) << c.what;
        }
        auto count = G_CALLBACK(+[](AtkObject *, gpointer, gpointer n) { ++*static_cast<int *>(n); });
        int names_told = 0, cell_names_told = 0, focus_retold = 0;
        g_signal_connect(d, "property-change::accessible-name", count, &names_told);
        if (cell != nullptr)
            g_signal_connect(cell, "property-change::accessible-name", count, &cell_names_told);
        using Watch = std::pair<AtkObject *, int *>;
        Watch focus_watch{d, &focus_retold};
        g_signal_connect(grid, "active-descendant-changed",
                         G_CALLBACK(+[](AtkObject *, gpointer child, gpointer out) {
                             auto *w = static_cast<Watch *>(out);
                             if (child == w->first)
                                 ++*w->second;
                         }),
                         &focus_watch);
        c.change(g);
        EXPECT_EQ(names_told, c.names_told) << c.what;
        EXPECT_EQ(cell_names_told, c.cell_names_told) << c.what;
        EXPECT_EQ(focus_retold, c.focus_retold) << c.what;
        EXPECT_STREQ(atk_object_get_name(d), c.name) << c.what;
        g_signal_handlers_disconnect_by_data(grid, &focus_watch);
    }
}

TEST(FileGridAccessible, InsertionsAreToldInBatches)
{
    // A client holds the item of "b" and listens to the grid of "b" and "d" while rows come
    // in, and the loop then turns.
    struct Heard {
        int added = 0;
        int added_at = -1;
        int visible_data = 0;
        int removed = 0;
        std::vector<std::string> order;
    };
    const struct {
        const char *what;
        Change change;
        int added;
        int added_at;
        int visible_data;
        std::vector<std::string> order;
    } cases[] = {
        {"one row", inserting("c"), 1, 1, 0, {"add"}},
        {"one row at the end", inserting("e"), 1, 2, 0, {"add"}},
        {"5,000 rows in one go",
         [](Grid &g) {
             for (int i = 0; i < 5000; i++) {
                 g_autofree char *name = g_strdup_printf("c%04d", i);
                 g.add(name);
             }
         },
         0, -1, 1, {"visible-data"}},
        {"one row, then a deletion before the loop turns",
         [](Grid &g) { g.add("c"); g.remove("b"); }, 1, 1, 0, {"add", "remove"}},
    };
    for (const auto &c : cases) {
        Grid g({"b", "d"});
        AtkObject *grid = accessible(g);
        g_autoptr(AtkObject) b = atk_object_ref_accessible_child(grid, 0);
        Heard heard;
        g_signal_connect(grid, "children-changed::add",
                         G_CALLBACK(+[](AtkObject *, guint index, gpointer, gpointer out) {
                             auto *h = static_cast<Heard *>(out);
                             h->added++;
                             h->added_at = static_cast<int>(index);
                             h->order.emplace_back("add");
                         }),
                         &heard);
        g_signal_connect(grid, "children-changed::remove",
                         G_CALLBACK(+[](AtkObject *, guint, gpointer, gpointer out) {
                             static_cast<Heard *>(out)->order.emplace_back("remove");
                         }),
                         &heard);
        g_signal_connect(grid, "visible-data-changed", G_CALLBACK(+[](AtkObject *, gpointer out) {
                             auto *h = static_cast<Heard *>(out);
                             h->visible_data++;
                             h->order.emplace_back("visible-data");
                         }),
                         &heard);
        c.change(g);
        run_until_idle();
        EXPECT_EQ(heard.added, c.added) << c.what;
        EXPECT_EQ(heard.added_at, c.added_at) << c.what;
        EXPECT_EQ(heard.visible_data, c.visible_data) << c.what;
        EXPECT_EQ(heard.order, c.order) << c.what;
        EXPECT_EQ(atk_object_get_n_accessible_children(grid),
                  gtk_tree_model_iter_n_children(GTK_TREE_MODEL(g.store), nullptr))
            << c.what;
        g_signal_handlers_disconnect_by_data(grid, &heard);
    }
}

TEST(FileGridAccessible, ItemsHaveExtentsAndAnAction)
{
    Grid g(numbered(10));
    AtkObject *grid = accessible(g);
    g_autoptr(AtkObject) item = atk_object_ref_accessible_child(grid, 4);
    int x = 0, y = 0, width = 0, height = 0;
    atk_component_get_extents(ATK_COMPONENT(item), &x, &y, &width, &height, ATK_XY_SCREEN);
    // Item 4 is the second in its row, at (124, 116) in the grid. Adding the window's origin must
    // give the same point that the accessible reports for the screen.
    auto [sx, sy] = on_screen(g, g.rect(4).x, g.rect(4).y);
    EXPECT_EQ(x, sx);
    EXPECT_EQ(y, sy);
    EXPECT_EQ(width, 108);
    EXPECT_EQ(height, 98);
    g_autoptr(AtkObject) hit = atk_component_ref_accessible_at_point(
        ATK_COMPONENT(grid), sx + 5, sy + 5, ATK_XY_SCREEN);
    // The hit test has to return the very object already held for this row, not a second one
    // describing it.
    EXPECT_EQ(hit, item);
    ASSERT_TRUE(ATK_IS_ACTION(item));
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(item), 0), "activate");
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(item), 0));
    // Nothing pumps the main loop between the action and this check, so the activation has to
    // happen before the action call returns.
    EXPECT_EQ(g.activated, Names{"file 004.txt"});
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
