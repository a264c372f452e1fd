// Helpers of the tests that use menus: the window menu, the menus popped up
// now, items by label, and choosing or dismissing the way a user does.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

// The window menu of the header bar's menu button, or null.
GtkMenuShell *window_menu();

// The menus on screen now; popped-up menus live in popup windows of their own.
std::vector<GtkMenu *> shown_menus();

// The first menu on screen, if any, and the same after waiting up to 3 s for one.
GtkMenu *shown_menu();
GtkMenu *wait_menu();

// Closes every menu on screen the way Escape does.
void close_menus();

std::vector<GtkMenuItem *> menu_items(GtkMenu *menu);

// Labels of the menu's items in order; a separator shows as "----", a hidden item
// with "(hidden)" after its label.
std::vector<std::string> menu_labels(GtkMenu *menu);

GtkMenuItem *menu_item(GtkMenu *menu, const std::string &label);

// Chooses an item the way a click does: the menu closes, then the item fires.
void choose(GtkMenu *menu, GtkMenuItem *item);
void choose(GtkMenu *menu, const std::string &label);

// Closes the menu as Escape does; returns whether it was destroyed.
bool dismiss(GtkMenu *menu);

// Watches a menu until it is destroyed.
struct MenuWatch {
    bool destroyed = false;
    gulong handler = 0;
    GtkMenu *menu = nullptr;
    explicit MenuWatch(GtkMenu *m);
    ~MenuWatch();
    MenuWatch(const MenuWatch &) = delete;
    MenuWatch &operator=(const MenuWatch &) = delete;
};
