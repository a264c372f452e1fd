// Helpers of the tests that drive the two views: which one is shown, switching
// the way the user does, rows by name and the selection read from the widgets.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

// "grid" or "list": the name of the view the stack shows.
std::string shown_view();
GtkWidget *shown_widget();

// The window menu's radio item of `mode`, or null.
GtkCheckMenuItem *view_item(const std::string &mode);

// Switches the way the user does: activating the window menu's radio item.
void choose_view(const std::string &mode);

// The row of `name` in the store, or -1.
int row_of(const std::string &name);

// The first index of each path; takes the list and its paths.
std::vector<int> rows_of_paths(GList *paths);

// The selected rows of `mode`'s widget, or of the shown view's, in ascending
// order; read straight from the widget, not through the code under test.
std::vector<int> selected_in(const std::string &mode);
std::vector<int> selected_rows();

// The selected names top down, the order in which both views hand out their selection.
std::vector<std::string> selected_in_view_order();

// Makes exactly these rows, or the rows with these names, the selection of the view shown.
void select_rows(const std::vector<int> &rows);
void select_names(const std::vector<std::string> &names);
