#include "ops/shortcuts.h"

#include <string.h>

#include "core/browser_state.h"
#include "browse/type_ahead.h"
#include "browse/views.h"
#include "ops/commands.h"

namespace {

void focus_location(int)
{
    gtk_widget_grab_focus(GTK_WIDGET(b.location_entry));
    gtk_editable_select_region(GTK_EDITABLE(b.location_entry), 0, -1);
}

// The window's own actions; `argument` is the zoom step.
struct WindowAction {
    const char *name;
    void (*run)(int argument);
    int argument;
};

constexpr WindowAction window_actions[] = {
    {"location", focus_location, 0},
    {"zoom-in", zoom_view, +1},
    {"zoom-out", zoom_view, -1},
};

// The commands that have keys, each an action named as `action_names` has it.
constexpr int keyed_commands[] = {ACTION_COPY, ACTION_CUT, ACTION_PASTE, ACTION_RENAME,
                                  ACTION_TRASH};

constexpr auto no_modifier = static_cast<GdkModifierType>(0);
constexpr auto alt = GDK_MOD1_MASK;
constexpr auto shift_alt = static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_MOD1_MASK);
constexpr auto any =
    static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);

struct Key {
    const char *action;
    const char *accel;
    // Held with the key, these leave its meaning alone. Shift is never one for
    // a letter: with it the key types another letter.
    GdkModifierType free;
};

// An action's first key is the one its menu item shows.
constexpr Key keys[] = {
    {"location", "<Primary>l", alt},
    // "+" needs Shift on most layouts; GTK takes the Shift as part of the key.
    {"zoom-in", "<Primary>plus", alt},
    {"zoom-in", "<Primary>equal", alt},
    {"zoom-in", "<Primary>KP_Add", shift_alt},
    {"zoom-out", "<Primary>minus", alt},
    {"zoom-out", "<Primary>KP_Subtract", shift_alt},
    {"copy", "<Primary>c", alt},
    {"cut", "<Primary>x", alt},
    {"paste", "<Primary>v", alt},
    {"rename", "F2", any},
    {"trash", "Delete", no_modifier},
    {"trash", "KP_Delete", no_modifier},
};

// Every key of `name`, with each combination of its free modifiers; null-terminated.
GPtrArray *accels_of(const char *name)
{
    GPtrArray *accels = g_ptr_array_new_with_free_func(g_free);
    for (const Key &k : keys) {
        if (strcmp(k.action, name) != 0)
            continue;
        guint key = 0;
        GdkModifierType modifiers = no_modifier;
        gtk_accelerator_parse(k.accel, &key, &modifiers);
        // Each subset of `free`, the empty one first.
        guint extra = 0;
        do {
            g_ptr_array_add(
                accels, gtk_accelerator_name(key, static_cast<GdkModifierType>(modifiers | extra)));
            extra = (extra - k.free) & k.free;
        } while (extra != 0);
    }
    g_ptr_array_add(accels, nullptr);
    return accels;
}

void window_activated(GSimpleAction *, GVariant *, gpointer data)
{
    const auto *a = static_cast<const WindowAction *>(data);
    // Like every key that is no text, a shortcut ends find-as-you-type.
    end_type_ahead();
    a->run(a->argument);
}

void command_activated(GSimpleAction *, GVariant *, gpointer code)
{
    end_type_ahead();
    action(nullptr, code);
}

// GTK offers a key to the window's accelerators before the focused widget, so
// while an entry has the focus the commands step aside: their keys are the
// entry's own there (Ctrl+C copies its text, Delete deletes a character).
void focus_moved(GtkWindow *window, GtkWidget *, gpointer)
{
    bool editing = GTK_IS_EDITABLE(gtk_window_get_focus(window));
    for (int code : keyed_commands) {
        GAction *command = g_action_map_lookup_action(G_ACTION_MAP(window), action_names[code]);
        g_simple_action_set_enabled(G_SIMPLE_ACTION(command), !editing);
    }
}

void add_action(GtkApplicationWindow *window, const char *name, GCallback activated, gpointer data)
{
    g_autoptr(GSimpleAction) entry = g_simple_action_new(name, nullptr);
    g_signal_connect(entry, "activate", activated, data);
    g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(entry));

    g_autofree char *detailed = g_strconcat("win.", name, nullptr);
    g_autoptr(GPtrArray) accels = accels_of(name);
    gtk_application_set_accels_for_action(gtk_window_get_application(GTK_WINDOW(window)), detailed,
                                          reinterpret_cast<const char *const *>(accels->pdata));
}

} // namespace

void add_shortcuts(GtkApplicationWindow *window)
{
    for (const WindowAction &a : window_actions)
        add_action(window, a.name, G_CALLBACK(window_activated), const_cast<WindowAction *>(&a));
    for (int code : keyed_commands)
        add_action(window, action_names[code], G_CALLBACK(command_activated),
                   GINT_TO_POINTER(code));
    g_signal_connect_after(window, "set-focus", G_CALLBACK(focus_moved), nullptr);
    focus_moved(GTK_WINDOW(window), nullptr, nullptr);
}
