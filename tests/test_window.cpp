// Start-up: the widget tree of the main window and its state after the first load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "widgets/file_grid.h"
#include "browse/listing.h"
#include "fixture.h"

namespace {

// The getter hands back an allocated copy, which g_autofree releases once the std::string has been
// built from it. A widget without a tooltip gives "", because a std::string must not be
// constructed from null.
std::string tooltip(GtkWidget *widget)
{
    g_autofree char *text = gtk_widget_get_tooltip_text(widget);
    return text != nullptr ? text : "";
}

// Both "no image" and "image without an icon name" become "", so a missing icon shows up as a
// failed comparison rather than a crash. The name belongs to the image and is not freed here; the
// returned string is a copy.
std::string button_icon(GtkWidget *button)
{
    GtkWidget *image = gtk_button_get_image(GTK_BUTTON(button));
    if (image == nullptr)
        return "";
    const char *name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
    return name != nullptr ? name : "";
}

// Only the size is taken from the allocation, since its x and y are relative to the parent
// GdkWindow and not always to the toplevel. The widget's own corner (0, 0) is translated instead.
// If that translation fails, x and y keep their initial 0.
GdkRectangle allocation_in_window(GtkWidget *widget)
{
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(b.window), 0, 0, &x, &y);
    return {x, y, a.width, a.height};
}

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

// Runs before the window exists.
TEST(StartUp, OpenWithoutFilesBuildsNothing)
{
    // The tests share the global b, so this one depends on running before any test that creates
    // the window. Under another order this assertion stops it.
    ASSERT_EQ(b.window, nullptr);
    app_open(G_APPLICATION(test_application()), nullptr, 0, "", nullptr);
    EXPECT_EQ(b.window, nullptr);
}

TEST(StartUp, ActivateShowsTheHomeFolderInTheGrid)
{
    ASSERT_EQ(b.window, nullptr);
    g_autofree char *home_parse = nullptr;
    {
        g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
        home_parse = g_file_get_parse_name(home);
    }
    app_activate(G_APPLICATION(test_application()), nullptr);
    ASSERT_NE(b.window, nullptr);

    g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
    EXPECT_TRUE(g_file_equal(b.current, home));
    EXPECT_EQ(b.history->len, 1u);
    EXPECT_EQ(b.history_index, 0u);
    EXPECT_STREQ(gtk_entry_get_text(b.location_entry), home_parse);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(b.back_button)));
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(b.forward_button)));
    EXPECT_STREQ(gtk_stack_get_visible_child_name(b.view_stack), "grid");
    EXPECT_EQ(file_grid_get_model(b.grid_view), GTK_TREE_MODEL(b.store));
    EXPECT_EQ(file_grid_get_model(b.list_view), nullptr);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(b.window)), GTK_WIDGET(b.grid_view));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(b.window)));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(b.status_label)));
    EXPECT_EQ(b.grid_zoom, 2);
    EXPECT_EQ(b.list_zoom, 1);

    // The home folder's special folders arrive from the main loop.
    EXPECT_TRUE(wait_rows(8));
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"Desktop", "Documents", "Downloads",
                                                        "Music", "Pictures", "Public",
                                                        "Templates", "Videos"}));
}

TEST(StartUp, LaterRequestsReuseTheWindow)
{
    ensure_window();
    TempDir first, second;
    g_autoptr(GFile) a = g_file_new_for_path(first.path.c_str());
    g_autoptr(GFile) c = g_file_new_for_path(second.path.c_str());
    GFile *files[] = {a, c};
    GtkApplicationWindow *window = b.window;
    // Earlier tests may already have added history, so the counts are relative. Starting from 1,
    // opening gives 2, activating gives 3, and the second activation leaves 3.
    guint before = b.history->len;

    app_open(G_APPLICATION(test_application()), files, 2, "", nullptr);
    EXPECT_EQ(b.window, window);
    // Two files are passed, yet only the first becomes the current folder and history grows by
    // one, not two.
    EXPECT_TRUE(g_file_equal(b.current, a));
    EXPECT_EQ(b.history->len, before + 1);

    app_activate(G_APPLICATION(test_application()), nullptr);
    g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
    EXPECT_TRUE(g_file_equal(b.current, home));
    EXPECT_EQ(b.history->len, before + 2);

    // Already shown: reloaded, not recorded again.
    app_activate(G_APPLICATION(test_application()), nullptr);
    EXPECT_EQ(b.history->len, before + 2);

    // The list belongs to the application and must not be freed here.
    GList *windows = gtk_application_get_windows(test_application());
    EXPECT_EQ(g_list_length(windows), 1u);
}

TEST(WidgetTree, MatchesTheLayout)
{
    ensure_window();
    auto *window = GTK_WINDOW(b.window);
    EXPECT_STREQ(gtk_window_get_title(window), "Korvane");
    int width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    EXPECT_EQ(width, 620);
    EXPECT_EQ(height, 380);

    GtkWidget *main_box = gtk_bin_get_child(GTK_BIN(window));
    ASSERT_TRUE(GTK_IS_BOX(main_box));
    auto rows = children(main_box);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_TRUE(GTK_IS_PANED(rows[0]));
    // The status line sits in a status bar of its own, for screen readers.
    EXPECT_EQ(children(rows[1]), std::vector<GtkWidget *>{GTK_WIDGET(b.status_label)});
    ASSERT_TRUE(GTK_IS_HEADER_BAR(rows[2]));
    EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(rows[2]), "toolbar"));
    EXPECT_EQ(gtk_paned_get_position(GTK_PANED(rows[0])), 154);

    GtkWidget *sidebar = gtk_paned_get_child1(GTK_PANED(rows[0]));
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(sidebar));
    GtkWidget *viewport = gtk_bin_get_child(GTK_BIN(sidebar));
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(viewport)), GTK_WIDGET(b.places_box));
    EXPECT_EQ(gtk_box_get_spacing(b.places_box), 2);
    EXPECT_EQ(gtk_widget_get_margin_top(GTK_WIDGET(b.places_box)), 8);
    EXPECT_EQ(gtk_paned_get_child2(GTK_PANED(rows[0])), GTK_WIDGET(b.view_stack));
    EXPECT_EQ(gtk_drag_dest_get_target_list(sidebar) != nullptr, true);

    auto header = GTK_HEADER_BAR(rows[2]);
    auto start = children(rows[2]);
    EXPECT_EQ(tooltip(GTK_WIDGET(b.back_button)), "Back");
    EXPECT_EQ(tooltip(GTK_WIDGET(b.forward_button)), "Forward");
    EXPECT_EQ(button_icon(GTK_WIDGET(b.back_button)), "go-previous-symbolic");
    EXPECT_EQ(button_icon(GTK_WIDGET(b.forward_button)), "go-next-symbolic");
    EXPECT_EQ(gtk_button_get_relief(b.back_button), GTK_RELIEF_NONE);

    GtkWidget *location_box = gtk_header_bar_get_custom_title(header);
    auto location = children(location_box);
    ASSERT_EQ(location.size(), 2u);
    EXPECT_EQ(tooltip(location[0]), "Path ancestors");
    EXPECT_EQ(button_icon(location[0]), "folder-symbolic");
    EXPECT_EQ(location[1], GTK_WIDGET(b.location_entry));
    EXPECT_EQ(gtk_entry_get_width_chars(b.location_entry), 29);

    GtkWidget *menu_button = nullptr;
    for (GtkWidget *child : start)
        if (GTK_IS_MENU_BUTTON(child))
            menu_button = child;
    ASSERT_NE(menu_button, nullptr);
    EXPECT_EQ(button_icon(menu_button), "open-menu-symbolic");
    auto items = children(GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(menu_button))));
    std::vector<std::string> labels;
    for (GtkWidget *item : items)
        labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(item) ? "-"
                                                          : gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
    EXPECT_EQ(labels, (std::vector<std::string>{"Grid View", "List View", "-", "New Folder\u2026",
                                                "Paste", "Properties", "Open in Terminal"}));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[0])));
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[1])));

    EXPECT_EQ(g_object_get_data(G_OBJECT(window), "file-model"), b.store);
    EXPECT_EQ(g_object_get_data(G_OBJECT(window), "file-icons"), b.icons);
    EXPECT_EQ(g_object_get_data(G_OBJECT(window), "pins"), b.pins);
}

TEST(WidgetTree, ViewsHaveTheirColumnsAndGeometry)
{
    ensure_window();
    EXPECT_EQ(file_grid_get_selection_mode(b.list_view), GTK_SELECTION_MULTIPLE);
    struct Column {
        const char *title;
        int fixed_width;
        int sort_id;
    } expected[] = {{"Name", -1, COL_NAME}, {"Size", 92, COL_SIZE}, {"Modified", 150, COL_MODIFIED}};
    ASSERT_EQ(file_grid_get_n_list_columns(b.list_view), 3);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_STREQ(file_grid_get_column_title(b.list_view, i), expected[i].title);
        // -1: the Name column takes what the others leave.
        EXPECT_EQ(file_grid_get_column_fixed_width(b.list_view, i), expected[i].fixed_width);
        EXPECT_EQ(file_grid_get_column_sort_id(b.list_view, i), expected[i].sort_id);
    }

    EXPECT_EQ(file_grid_get_selection_mode(b.grid_view), GTK_SELECTION_MULTIPLE);
    EXPECT_EQ(file_grid_get_item_width(b.grid_view), 96);
    EXPECT_EQ(file_grid_get_margin(b.grid_view), 10);
    EXPECT_EQ(file_grid_get_column_spacing(b.grid_view), 6);
    EXPECT_EQ(file_grid_get_row_spacing(b.grid_view), 8);
    int wrap_width = 0, text_height = 0;
    g_object_get(b.grid_text, "wrap-width", &wrap_width, "height", &text_height, nullptr);
    EXPECT_EQ(wrap_width, 96);
    EXPECT_EQ(text_height, 38);
    guint stock_size = 0;
    g_object_get(b.grid_pixbuf, "stock-size", &stock_size, nullptr);
    EXPECT_EQ(stock_size, static_cast<guint>(GTK_ICON_SIZE_DIALOG));

    int sort_column = -1;
    GtkSortType order;
    ASSERT_TRUE(gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(b.store), &sort_column, &order));
    EXPECT_EQ(sort_column, COL_NAME);
    EXPECT_EQ(order, GTK_SORT_ASCENDING);
}

// The real window on the real display: sidebar left, views right, toolbar along the bottom.
TEST(WidgetTree, ScreenshotShowsSidebarViewsAndBottomToolbar)
{
    ensure_window();
    ASSERT_TRUE(pump_until([] { return gtk_widget_get_mapped(GTK_WIDGET(b.grid_view)); }));
    ASSERT_TRUE(pump_until(listing_settled));
    ASSERT_TRUE(wait_painted(GTK_WIDGET(b.window)));

    GtkWidget *main_box = gtk_bin_get_child(GTK_BIN(b.window));
    auto rows = children(main_box);
    GdkRectangle sidebar = allocation_in_window(gtk_paned_get_child1(GTK_PANED(rows[0])));
    GdkRectangle views = allocation_in_window(GTK_WIDGET(b.view_stack));
    GdkRectangle toolbar = allocation_in_window(rows[2]);
    GtkAllocation window;
    gtk_widget_get_allocation(GTK_WIDGET(b.window), &window);

    EXPECT_EQ(sidebar.x, 0);
    EXPECT_GE(views.x, sidebar.x + sidebar.width);
    EXPECT_GE(toolbar.y, views.y + views.height);
    EXPECT_GE(toolbar.y, sidebar.y + sidebar.height);
    EXPECT_EQ(toolbar.y + toolbar.height, window.height);

    GdkWindow *root = gdk_get_default_root_window();
    g_autoptr(GdkPixbuf) shot = gdk_pixbuf_get_from_window(root, 0, 0, window.width, window.height);
    ASSERT_NE(shot, nullptr);
    // The pixels differ between the sidebar, the grid and the toolbar: all three are drawn.
    auto pixel = [&](int x, int y) {
        const guchar *p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                          x * gdk_pixbuf_get_n_channels(shot);
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    int toolbar_pixel = pixel(toolbar.x + toolbar.width / 2, toolbar.y + 2);
    int sidebar_pixel = pixel(sidebar.x + sidebar.width / 2, sidebar.y + sidebar.height - 4);
    int view_pixel = pixel(views.x + views.width - 4, views.y + views.height - 4);
    EXPECT_NE(sidebar_pixel, view_pixel);
    EXPECT_NE(toolbar_pixel, view_pixel);
    save_screenshot(shot, "startup");
}

} // namespace

// A screen reader speaks a notification as it comes into view, unasked: the
// status line is one, in a status bar, and each new text it shows is told as
// such, also while the line is already in view.
TEST(StatusLine, EveryTextItShowsIsToldAsItShows)
{
    ensure_window();
    gtk_widget_show(GTK_WIDGET(b.window));
    auto *status = GTK_WIDGET(b.status_label);
    AtkObject *accessible = gtk_widget_get_accessible(status);
    EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_NOTIFICATION);
    EXPECT_EQ(atk_object_get_role(atk_object_get_parent(accessible)), ATK_ROLE_STATUSBAR);

    std::vector<std::string> told;
    gulong handler = g_signal_connect(
        accessible, "state-change::showing",
        G_CALLBACK(+[](AtkObject *object, gchar *, gboolean showing, gpointer data) {
            if (showing)
                static_cast<std::vector<std::string> *>(data)->emplace_back(
                    atk_object_get_name(object));
        }),
        &told);

    const struct {
        const char *text;
        bool shown;
        std::vector<std::string> told;
    } steps[] = {
        {"Operation cancelled. Completed items were kept.", false, {}},
        {"Operation cancelled. Completed items were kept.",
         true,
         {"Operation cancelled. Completed items were kept."}},
        {"Some items could not be processed.", true, {"Some items could not be processed."}},
        // The same outcome again is news again.
        {"Some items could not be processed.", true, {"Some items could not be processed."}},
        {"", true, {}},
        {"", false, {}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string("\"") + step.text + "\", " + (step.shown ? "shown" : "hidden"));
        told.clear();
        gtk_label_set_text(b.status_label, step.text);
        gtk_widget_set_visible(status, step.shown);
        EXPECT_EQ(told, step.told);
    }
    g_signal_handler_disconnect(accessible, handler);
}

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
