// Names that can be read: a long name in the grid takes the lines its cell
// holds before it is cut, and a cut name shows whole in a tooltip, in the
// grid and in the list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browse/file_grid.h"
#include "browse/name_renderer.h"
#include "fixture.h"
#include "fixture_input.h"
#include "fixture_views.h"

namespace {

const std::string long_name = "a report with a name far too long for one line of the grid.txt";

class Reading : public ::testing::Test {
protected:
    TempDir tree{"names"};

    void SetUp() override
    {
        tree.file("server-0250.log");
        tree.file(long_name);
        ensure_window();
        ASSERT_TRUE(load_and_wait(tree.path, 2));
    }

    void TearDown() override
    {
        if (shown_view() != "grid")
            choose_view("grid");
        pointer_to(GdkPoint{1270, 790});
    }
};

// The text of the tooltip on screen, "" while there is none.
std::string shown_tooltip()
{
    std::string text;
    g_autoptr(GList) windows = gtk_window_list_toplevels();
    for (GList *l = windows; l != nullptr; l = l->next) {
        auto *window = GTK_WIDGET(l->data);
        if (!gtk_widget_get_visible(window) ||
            g_strcmp0(G_OBJECT_TYPE_NAME(window), "GtkTooltipWindow") != 0)
            continue;
        std::function<void(GtkWidget *)> find = [&](GtkWidget *widget) {
            if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget))
                text = gtk_label_get_text(GTK_LABEL(widget));
            else if (GTK_IS_CONTAINER(widget))
                for (GtkWidget *child : children(widget))
                    find(child);
        };
        find(window);
    }
    return text;
}

std::string tooltip_over(GtkWidget *view, const GdkRectangle &item)
{
    // A tooltip waits for the pointer to rest, and a move away first resets it.
    pointer_to(GdkPoint{1270, 790});
    pump_for(300);
    pointer_to(screen_point(view, item.x + item.width / 2, item.y + item.height - 4));
    std::string text;
    pump_until([&] { return !(text = shown_tooltip()).empty(); }, 4000);
    return text;
}

TEST_F(Reading, TheGridNameCellHoldsTwoLinesAtTheDefaultZoom)
{
    int width = 0, height = 0;
    auto *cell = GTK_CELL_RENDERER(b.grid_text);
    gtk_cell_renderer_get_fixed_size(cell, &width, &height);
    GtkWidget *grid = GTK_WIDGET(b.grid_view);
    // Wider than the cell, but whole on two lines: the stock renderer cut it to one.
    EXPECT_TRUE(name_renderer_fits(cell, grid, "server-0250.log", width, height));
    EXPECT_FALSE(name_renderer_fits(cell, grid, "server-0250.log", width, height / 2));
    EXPECT_FALSE(name_renderer_fits(cell, grid, long_name.c_str(), width, height));
}

TEST_F(Reading, ACutNameShowsWholeInATooltip)
{
    if (!has_xdotool())
        GTEST_SKIP() << "no xdotool";
    for (const char *mode : {"grid", "list"}) {
        SCOPED_TRACE(mode);
        choose_view(mode);
        GtkWidget *view = shown_widget();
        pump_for(200);
        for (const std::string &name : {long_name, std::string("server-0250.log")}) {
            g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row_of(name), -1);
            GdkRectangle item = {};
            if (std::string(mode) == "grid") {
                file_grid_get_item_rect(FILE_GRID(view), path, &item);
            } else {
                auto *list = GTK_TREE_VIEW(view);
                gtk_tree_view_get_cell_area(list, path, gtk_tree_view_get_column(list, 0), &item);
                gtk_tree_view_convert_bin_window_to_widget_coords(list, item.x, item.y, &item.x,
                                                                  &item.y);
            }
            std::string expected = name == long_name ? name : "";
            EXPECT_EQ(tooltip_over(view, item), expected) << name;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
