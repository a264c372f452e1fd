#include "fixture_menus.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "fixture_input.h"

GtkMenuShell *window_menu()
{
    // The header bar is reached as the back button's parent, so that button must stay a direct
    // child of it.
    GtkWidget *header = gtk_widget_get_parent(GTK_WIDGET(b.back_button));
    for (GtkWidget *child : children(header))
        if (GTK_IS_MENU_BUTTON(child))
            return GTK_MENU_SHELL(gtk_menu_button_get_popup(GTK_MENU_BUTTON(child)));
    return nullptr;
}

std::vector<GtkMenu *> shown_menus()
{
    std::vector<GtkMenu *> menus;
    // The list is ours but the windows in it are GTK's, so only the list is freed.
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        if (!GTK_IS_WINDOW(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data)))
            continue;
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
        if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(child))
            menus.push_back(GTK_MENU(child));
    }
    return menus;
}

GtkMenu *shown_menu()
{
    auto menus = shown_menus();
    return menus.empty() ? nullptr : menus[0];
}

GtkMenu *wait_menu()
{
    pump_until([] { return shown_menu() != nullptr; }, 3000);
    return shown_menu();
}

namespace {

// Compares pointers only: a menu that has gone may have been destroyed.
bool still_shown(GtkMenu *menu)
{
    auto menus = shown_menus();
    return std::find(menus.begin(), menus.end(), menu) != menus.end();
}

} // namespace

void close_menus()
{
    // Bounded, so that a menu that will not close fails the test instead of hanging it.
    for (int round = 0; round < 20; round++) {
        GtkMenu *menu = shown_menu();
        if (menu == nullptr)
            return;
        gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
        if (!pump_until([&] { return !still_shown(menu); }, 2000))
            break;
    }
    ADD_FAILURE() << "a menu stays on screen after Escape";
}

std::vector<GtkMenuItem *> menu_items(GtkMenu *menu)
{
    std::vector<GtkMenuItem *> items;
    for (GtkWidget *child : children(GTK_WIDGET(menu)))
        if (GTK_IS_MENU_ITEM(child))
            items.push_back(GTK_MENU_ITEM(child));
    return items;
}

std::vector<std::string> menu_labels(GtkMenu *menu)
{
    std::vector<std::string> labels;
    for (GtkWidget *child : children(GTK_WIDGET(menu))) {
        std::string label;
        if (GTK_IS_SEPARATOR_MENU_ITEM(child)) {
            label = "----";
        } else if (GTK_IS_MENU_ITEM(child)) {
            const char *text = gtk_menu_item_get_label(GTK_MENU_ITEM(child));
            label = text != nullptr ? text : "";
        }
        // The suffix applies to separators too: a hidden one reads "---- (hidden)".
        if (!gtk_widget_get_visible(child))
            label += " (hidden)";
        labels.push_back(label);
    }
    return labels;
}

GtkMenuItem *menu_item(GtkMenu *menu, const std::string &label)
{
    for (GtkMenuItem *item : menu_items(menu))
        if (!GTK_IS_SEPARATOR_MENU_ITEM(item) &&
            g_strcmp0(gtk_menu_item_get_label(item), label.c_str()) == 0)
            return item;
    return nullptr;
}

void choose(GtkMenu *menu, GtkMenuItem *item)
{
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(item), TRUE);
    // The menu lets go of its grabs through the X server.
    sync_display();
}

void choose(GtkMenu *menu, const std::string &label)
{
    GtkMenuItem *item = menu_item(menu, label);
    // A failed assertion leaves only this function; the calling test goes on.
    ASSERT_NE(item, nullptr) << label;
    choose(menu, item);
}

bool dismiss(GtkMenu *menu)
{
    // The watch must be connected before the cancel, or a menu destroyed at once would go
    // unnoticed.
    MenuWatch watch(menu);
    gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
    return pump_until([&] { return watch.destroyed; }, 2000);
}

MenuWatch::MenuWatch(GtkMenu *m) : menu(m)
{
    handler = g_signal_connect(m, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer flag) {
                                   *static_cast<bool *>(flag) = true;
                               }),
                               &destroyed);
}

MenuWatch::~MenuWatch()
{
    // After "destroy" the menu pointer may dangle, so the handler is removed only from a menu
    // still alive.
    if (!destroyed)
        g_signal_handler_disconnect(menu, handler);
}
