// Names that can be read: a long name in the grid takes the lines its cell
// holds before it is cut, and a cut name shows whole in a tooltip, in the
// grid and in the list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "widgets/file_grid.h"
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

// The view's tooltip queries at a point of `area` (in the widget's coordinates),
// and how many of them it answered with no tooltip. GTK asks on each move, and
// again when the pointer has rested, before it shows one.
struct TooltipQueries {
    GtkWidget *view;
    GdkRectangle area;
    int asked = 0;
    int declined = 0;
    guint signal = g_signal_lookup("query-tooltip", GTK_TYPE_WIDGET);
    gulong hook;
    gulong handler;

    TooltipQueries(GtkWidget *widget, const GdkRectangle &inside)
        : view(widget), area(inside),
          hook(g_signal_add_emission_hook(signal, 0, emitted, this, nullptr)),
          // Handlers run until one returns TRUE: this last one runs only when none did.
          handler(g_signal_connect_after(view, "query-tooltip", G_CALLBACK(unanswered), this))
    {
    }
    ~TooltipQueries()
    {
        g_signal_remove_emission_hook(signal, hook);
        g_signal_handler_disconnect(view, handler);
    }
    TooltipQueries(const TooltipQueries &) = delete;
    TooltipQueries &operator=(const TooltipQueries &) = delete;

    bool inside(int x, int y, gboolean keyboard) const
    {
        return !keyboard && x >= area.x && x < area.x + area.width && y >= area.y &&
               y < area.y + area.height;
    }
    static gboolean emitted(GSignalInvocationHint *, guint, const GValue *values, gpointer data)
    {
        auto *self = static_cast<TooltipQueries *>(data);
        if (g_value_get_object(&values[0]) == self->view &&
            self->inside(g_value_get_int(&values[1]), g_value_get_int(&values[2]),
                         g_value_get_boolean(&values[3])))
            self->asked++;
        return TRUE;
    }
    static gboolean unanswered(GtkWidget *, int x, int y, gboolean keyboard, GtkTooltip *,
                               gpointer data)
    {
        auto *self = static_cast<TooltipQueries *>(data);
        if (self->inside(x, y, keyboard))
            self->declined++;
        return FALSE;
    }
};

// The tooltip that shows once the pointer rests on `item`, "" for none.
std::string tooltip_over(GtkWidget *view, const GdkRectangle &item)
{
    // A move away first hides the tooltip that shows.
    pointer_to(GdkPoint{1270, 790});
    EXPECT_TRUE(pump_until([] { return shown_tooltip().empty(); })) << "the tooltip stays";
    TooltipQueries queries(view, item);
    pointer_to(screen_point(view, item.x + item.width / 2, item.y + item.height - 4));
    EXPECT_TRUE(pump_until([&] { return queries.asked > 0; })) << "no tooltip query";
    if (queries.declined == queries.asked)
        return "";
    // Asked and answered: the tooltip shows once the hover delay is over.
    std::string text;
    EXPECT_TRUE(pump_until([&] { return !(text = shown_tooltip()).empty(); }))
        << "a tooltip was given but did not show";
    return text;
}

// The family the widget's own font resolves to on this machine.
std::string resolved_family(GtkWidget *widget)
{
    PangoContext *context = gtk_widget_get_pango_context(widget);
    g_autoptr(PangoFont) font =
        pango_context_load_font(context, pango_context_get_font_description(context));
    if (font == nullptr)
        return "";
    PangoFontDescription *described = pango_font_describe(font);
    std::string family = pango_font_description_get_family(described);
    pango_font_description_free(described);
    return family;
}

TEST_F(Reading, TheGridNameCellHoldsTwoLinesAtTheDefaultZoom)
{
    int width = 0, height = 0;
    auto *cell = GTK_CELL_RENDERER(b.grid_text);
    gtk_cell_renderer_get_fixed_size(cell, &width, &height);
    GtkWidget *grid = GTK_WIDGET(b.grid_view);
    // The cell's height is in pixels: the lines it holds depend on the font's metrics.
    ASSERT_EQ(resolved_family(grid), "DejaVu Sans")
        << "the suite pins Sans to DejaVu Sans (tests/fonts.conf, from fonts-dejavu-core)";
    // Wider than the cell, but whole on two lines: the stock renderer cut it to one.
    EXPECT_TRUE(name_renderer_fits(cell, grid, "server-0250.log", width, height));
    EXPECT_FALSE(name_renderer_fits(cell, grid, "server-0250.log", width, height / 2));
    EXPECT_FALSE(name_renderer_fits(cell, grid, long_name.c_str(), width, height));
}

class ReadingInView : public Reading, public ::testing::WithParamInterface<std::string> {};

TEST_P(ReadingInView, ACutNameShowsWholeInATooltip)
{
    if (!has_xdotool())
        GTEST_SKIP() << "no xdotool";
    const std::string &mode = GetParam();
    choose_view(mode);
    GtkWidget *view = shown_widget();
    ASSERT_EQ(shown_view(), mode);
    // Real pointer moves need the view on screen: wait for it to have drawn.
    int draws = 0;
    gulong drawn =
        g_signal_connect(view, "draw", G_CALLBACK(+[](GtkWidget *, cairo_t *, gpointer n) {
                             ++*static_cast<int *>(n);
                             return FALSE;
                         }),
                         &draws);
    gtk_widget_queue_draw(view);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(view) && draws > 0; }))
        << "the " << mode << " did not draw";
    g_signal_handler_disconnect(view, drawn);
    for (const std::string &name : {long_name, std::string("server-0250.log")}) {
        g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row_of(name), -1);
        GdkRectangle item = {};
        // In the list, the Name cell: the tip is about the name.
        if (mode == "grid")
            ASSERT_TRUE(file_grid_get_item_rect(FILE_GRID(view), path, &item));
        else
            ASSERT_TRUE(file_grid_get_cell_rect(FILE_GRID(view), path, 0, &item));
        ASSERT_GT(item.height, 0) << name;
        std::string expected = name == long_name ? name : "";
        EXPECT_EQ(tooltip_over(view, item), expected) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Views, ReadingInView, ::testing::Values("grid", "list"),
                         [](const ::testing::TestParamInfo<std::string> &view) {
                             return view.param;
                         });

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
