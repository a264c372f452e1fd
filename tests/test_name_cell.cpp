// The grid's name cell holds two lines of the grid's own font at the default
// zoom, whatever that font measures, and is measured again when the font
// changes. Each font row names the fontconfig file that picks its fonts; a
// row other than the suite's own runs in a process of its own started with it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "browse/name_renderer.h"
#include "browse/views.h"
#include "fixture.h"
#include "widgets/file_grid.h"

namespace {

struct Fonts {
    const char *name;
    const char *config;    // beside this file; null for the suite's fonts.conf
    const char *font_file; // what the row needs installed; null for nothing more
};

const Fonts font_rows[] = {
    {"DejaVu", nullptr, nullptr},
    {"Noto", "fonts-noto.conf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"},
};

// Failures name the row, not its bytes.
void PrintTo(const Fonts &fonts, std::ostream *out)
{
    *out << fonts.name;
}

constexpr const char *fonts_env = "KORVANE_TEST_FONTS";

// Beside the suite's own fonts.conf, which headless.sh names.
std::string config_path(const char *config)
{
    const char *suite = g_getenv("FONTCONFIG_FILE");
    g_autofree char *dir = g_path_get_dirname(suite != nullptr ? suite : ".");
    g_autofree char *path = g_build_filename(dir, config, nullptr);
    return path;
}

// Runs the current test again in a process whose fontconfig file is `config`.
void run_with_fonts(const std::string &config)
{
    run_current_test_alone({{"FONTCONFIG_FILE", config}, {fonts_env, config}});
}

int text_height()
{
    int height = 0;
    g_object_get(b.grid_text, "height", &height, nullptr);
    return height;
}

bool fits(const char *text, int height)
{
    return name_renderer_fits(GTK_CELL_RENDERER(b.grid_text), GTK_WIDGET(b.grid_view), text, 96,
                              height);
}

int item_height()
{
    g_autoptr(GtkTreePath) first = gtk_tree_path_new_first();
    GdkRectangle r{};
    EXPECT_TRUE(file_grid_get_item_rect(b.grid_view, first, &r));
    return r.height;
}

// Sets the desktop's font and waits until the grid has laid itself out in it.
void use_font(const char *font)
{
    int restyled = 0;
    gulong handler = g_signal_connect_after(
        b.grid_view, "style-updated",
        G_CALLBACK(+[](GtkWidget *, gpointer n) { ++*static_cast<int *>(n); }), &restyled);
    g_object_set(gtk_settings_get_default(), "gtk-font-name", font, nullptr);
    EXPECT_TRUE(pump_until([&] { return restyled > 0; })) << font << ": no style-updated";
    g_signal_handler_disconnect(b.grid_view, handler);
    EXPECT_TRUE(wait_frame(GTK_WIDGET(b.grid_view))) << font;
}

// A name that wraps onto exactly two lines of the cell's width in the grid's font.
std::string two_lines_long()
{
    int xpad = 0, ypad = 0;
    gtk_cell_renderer_get_padding(GTK_CELL_RENDERER(b.grid_text), &xpad, &ypad);
    g_autoptr(PangoLayout) layout = gtk_widget_create_pango_layout(GTK_WIDGET(b.grid_view), "");
    pango_layout_set_width(layout, (96 - 2 * xpad) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    std::string text = "m";
    for (;;) {
        pango_layout_set_text(layout, text.c_str(), -1);
        if (pango_layout_get_line_count(layout) >= 2 || text.size() > 200)
            break;
        text += "m";
    }
    EXPECT_EQ(pango_layout_get_line_count(layout), 2) << text;
    return text;
}

// Two lines of the font shown whole, and no height less would do unless the
// least of 38 pixels is what holds them.
void expect_two_lines(const std::string &what)
{
    int height = text_height();
    std::string name = two_lines_long();
    EXPECT_GE(height, 38) << what;
    EXPECT_TRUE(fits(name.c_str(), height)) << what << ": " << height << " px";
    if (height > 38) {
        EXPECT_FALSE(fits(name.c_str(), height - 1)) << what << ": " << height << " px";
    }
}

class NameCell : public testing::TestWithParam<Fonts> {};

TEST_P(NameCell, HoldsTwoLinesOfTheGridsFont)
{
    const Fonts &row = GetParam();
    if (row.font_file != nullptr && !g_file_test(row.font_file, G_FILE_TEST_EXISTS))
        GTEST_SKIP() << row.name << ": " << row.font_file
                     << " is not installed (Debian's fonts-noto-core has it)";
    if (row.config != nullptr && g_getenv(fonts_env) == nullptr) {
        run_with_fonts(config_path(row.config));
        return;
    }
    TempDir dir;
    dir.file("a.txt");
    ensure_window();
    ASSERT_TRUE(load_and_wait(dir.path, 1));
    ASSERT_TRUE(wait_frame(GTK_WIDGET(b.grid_view)));
    g_autofree char *start_font = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &start_font, nullptr);

    expect_two_lines(std::string(row.name) + ", the default font");
    int height = text_height();
    int item = item_height();

    // A larger font: the cell grows to two of its lines, and the items with it.
    use_font("Sans 20");
    expect_two_lines(std::string(row.name) + ", Sans 20");
    int larger = text_height();
    EXPECT_GT(larger, height);
    EXPECT_EQ(item_height() - item, larger - height);

    // A smaller font: two of its lines take less than the least the cell keeps.
    use_font("Sans 7");
    expect_two_lines(std::string(row.name) + ", Sans 7");
    EXPECT_EQ(text_height(), 38);

    // Back to where it started.
    use_font(start_font);
    EXPECT_EQ(text_height(), height);
    EXPECT_EQ(item_height(), item);

    // A zoom scales what the default zoom holds, the least included.
    zoom_view(+1);
    EXPECT_EQ(text_height(), static_cast<int>(height * 1.33)) << "level 3";
    zoom_view(-2);
    EXPECT_EQ(text_height(), static_cast<int>(height * 1.0)) << "level 1";
    use_font("Sans 20");
    EXPECT_EQ(text_height(), larger) << "level 1, Sans 20";
}

INSTANTIATE_TEST_SUITE_P(Fonts, NameCell, testing::ValuesIn(font_rows),
                         [](const testing::TestParamInfo<Fonts> &fonts) {
                             return std::string(fonts.param.name);
                         });

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
