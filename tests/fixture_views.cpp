#include "fixture_views.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "widgets/file_grid.h"
#include "browse/listing.h"
#include "fixture.h"
#include "fixture_menus.h"

std::string shown_view()
{
    const char *name = gtk_stack_get_visible_child_name(b.view_stack);
    return name != nullptr ? name : "";
}

GtkWidget *shown_widget()
{
    // Any name but "grid", the empty one included, gives the list view.
    return shown_view() == "grid" ? GTK_WIDGET(b.grid_view) : GTK_WIDGET(b.list_view);
}

GtkCheckMenuItem *view_item(const std::string &mode)
{
    GtkMenuShell *menu = window_menu();
    if (menu == nullptr)
        return nullptr;
    const char *label = mode == "grid" ? "Grid View" : "List View";
    for (GtkWidget *item : children(GTK_WIDGET(menu)))
        if (GTK_IS_RADIO_MENU_ITEM(item) &&
            g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), label) == 0)
            return GTK_CHECK_MENU_ITEM(item);
    return nullptr;
}

void choose_view(const std::string &mode)
{
    GtkCheckMenuItem *item = view_item(mode);
    ASSERT_NE(item, nullptr) << mode;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    // No main loop runs in between, so the switch has to be complete when the activation returns.
    ASSERT_EQ(shown_view(), mode);
}

int row_of(const std::string &name)
{
    auto names = listed_names();
    auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : static_cast<int>(at - names.begin());
}

std::vector<int> rows_of_paths(GList *paths)
{
    std::vector<int> rows;
    for (GList *l = paths; l != nullptr; l = l->next)
        rows.push_back(gtk_tree_path_get_indices(static_cast<GtkTreePath *>(l->data))[0]);
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return rows;
}

std::vector<int> selected_in(const std::string &mode)
{
    auto rows =
        rows_of_paths(file_grid_get_selected_items(mode == "grid" ? b.grid_view : b.list_view));
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<int> selected_rows()
{
    return selected_in(shown_view());
}

std::vector<std::string> selected_in_view_order()
{
    auto all = listed_names();
    std::vector<std::string> order;
    for (int row : selected_rows())
        order.push_back(all[row]);
    return order;
}

void select_rows(const std::vector<int> &rows)
{
    FileGrid *view = shown_view() == "grid" ? b.grid_view : b.list_view;
    file_grid_unselect_all(view);
    for (int row : rows) {
        g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row, -1);
        file_grid_select_path(view, path);
    }
}

void select_names(const std::vector<std::string> &names)
{
    auto listed = listed_names();
    std::vector<int> rows;
    for (const auto &wanted : names) {
        // With a, b and c listed, asking for c and a gives rows 2 and 0. A missing name records a
        // failure, and the remaining names are still selected.
        auto at = std::find(listed.begin(), listed.end(), wanted);
        EXPECT_NE(at, listed.end()) << "no row " << wanted;
        if (at != listed.end())
            rows.push_back(static_cast<int>(at - listed.begin()));
    }
    select_rows(rows);
}
