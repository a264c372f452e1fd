#include "fixture_input.h"

#include <gtest/gtest.h>

#include "fixture.h"

bool has_xdotool()
{
    g_autofree char *program = g_find_program_in_path("xdotool");
    return program != nullptr;
}

bool xdotool(const std::vector<std::string> &args, std::string *out)
{
    std::vector<char *> argv{const_cast<char *>("xdotool")};
    std::string command = "xdotool";
    for (const auto &arg : args) {
        // Borrows the strings of `args`, which outlive the synchronous call below. No shell is
        // involved, so an argument with spaces stays one argument.
        argv.push_back(const_cast<char *>(arg.c_str()));
        command += " " + arg;
    }
    argv.push_back(nullptr);
    g_autofree char *output = nullptr;
    g_autofree char *errors = nullptr;
    int status = -1;
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      &output, &errors, &status, &error)) {
        ADD_FAILURE() << command << ": " << error->message;
        return false;
    }
    // Set before the exit status is checked, so the caller gets the output even when the command
    // fails.
    if (out != nullptr)
        *out = output != nullptr ? output : "";
    if (!g_spawn_check_wait_status(status, &error)) {
        ADD_FAILURE() << command << ": " << error->message << "\n" << (errors ? errors : "");
        return false;
    }
    return true;
}

GdkPoint screen_point(GtkWidget *widget, int x, int y)
{
    GtkWidget *top = gtk_widget_get_toplevel(widget);
    int tx = 0, ty = 0, ox = 0, oy = 0;
    // Gives the position inside the toplevel, to which the toplevel's screen origin is added. A
    // widget at (10, 40) in a window at (100, 50) maps (3, 4) to (113, 94).
    gtk_widget_translate_coordinates(widget, top, x, y, &tx, &ty);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return {ox + tx, oy + ty};
}

void sync_display()
{
    GdkDisplay *display = gdk_display_get_default();
    // Bounded, so that a source that is always ready (an animation, a polling
    // timer) cannot hold the test here.
    for (int round = 0; round < 50; round++) {
        gdk_display_sync(display);
        bool handled = false;
        for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); i++)
            handled = true;
        if (!handled)
            return;
    }
}

void pointer_to(GdkPoint at)
{
    xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y)});
    sync_display();
    // GDK holds the last motion back until a frame of its window flushes it.
    // A window that goes meanwhile (a drag's icon, a menu) has no frame to wait for.
    struct Frame {
        GtkWidget *window;
        GdkFrameClock *clock;
        gint64 counter;
    };
    std::vector<Frame> frames;
    g_autoptr(GPtrArray) held = g_ptr_array_new_with_free_func(g_object_unref);
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        GtkWidget *window = GTK_WIDGET(l->data);
        GdkFrameClock *clock =
            gtk_widget_get_mapped(window) ? gtk_widget_get_frame_clock(window) : nullptr;
        if (clock == nullptr)
            continue;
        g_ptr_array_add(held, g_object_ref(window));
        g_ptr_array_add(held, g_object_ref(clock));
        frames.push_back({window, clock, gdk_frame_clock_get_frame_counter(clock)});
        gtk_widget_queue_draw(window);
    }
    EXPECT_TRUE(pump_until([&] {
        for (const Frame &f : frames)
            if (gtk_widget_get_mapped(f.window) &&
                gtk_widget_get_frame_clock(f.window) == f.clock &&
                gdk_frame_clock_get_frame_counter(f.clock) <= f.counter)
                return false;
        return true;
    })) << "no frame came";
    pump_pending();
}

void click(GtkWidget *widget, int x, int y, int button)
{
    pointer_to(screen_point(widget, x, y));
    xdotool({"click", std::to_string(button)});
    sync_display();
}

void click_middle(GtkWidget *widget, int button)
{
    click(widget, gtk_widget_get_allocated_width(widget) / 2,
          gtk_widget_get_allocated_height(widget) / 2, button);
}

GdkSeat *seat()
{
    return gdk_display_get_default_seat(gdk_display_get_default());
}

gboolean press_key(guint keyval, GdkModifierType state)
{
    GdkWindow *window = gtk_widget_get_window(GTK_WIDGET(b.window));
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops a reference on the window, so the event needs one of its own.
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    g_autofree GdkKeymapKey *keys = nullptr;
    gint n_keys = 0;
    // Takes the first key that yields `keyval`. Modifiers that key would need are not added: the
    // caller passes them in `state`.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          keyval, &keys, &n_keys) &&
        n_keys > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat()));
    gdk_event_set_source_device(event, gdk_seat_get_keyboard(seat()));
    // Delivered synchronously, so handlers have run on return. The result is kept from the press,
    // not from the release below.
    gboolean handled = gtk_widget_event(GTK_WIDGET(b.window), event);
    // The matching release, so that no widget is left waiting for it.
    event->key.type = GDK_KEY_RELEASE;
    gtk_widget_event(GTK_WIDGET(b.window), event);
    gdk_event_free(event);
    return handled;
}

RussianGroup::RussianGroup()
{
    g_autofree char *program = g_find_program_in_path("setxkbmap");
    if (program == nullptr || !setxkbmap("ru,us"))
        return;
    ready = pump_until([] { return keycode_of(GDK_KEY_Cyrillic_ef, 0) != 0; });
}

RussianGroup::~RussianGroup()
{
    if (setxkbmap("us")) {
        EXPECT_TRUE(pump_until([] { return keycode_of(GDK_KEY_Cyrillic_ef, 0) == 0; }));
    }
}

bool RussianGroup::setxkbmap(const char *layout)
{
    const char *argv[] = {"setxkbmap", "-layout", layout, nullptr};
    int status = -1;
    return g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                        nullptr, nullptr, nullptr, &status, nullptr) &&
           g_spawn_check_wait_status(status, nullptr);
}

guint RussianGroup::keycode_of(guint keyval, int group)
{
    g_autofree GdkKeymapKey *keys = nullptr;
    int n = 0;
    GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    if (!gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &n))
        return 0;
    for (int i = 0; i < n; i++)
        if (keys[i].group == group && keys[i].level == 0)
            return keys[i].keycode;
    return 0;
}

void type_key(guint keyval, GdkModifierType state, int group)
{
    g_autofree GdkKeymapKey *keys = nullptr;
    int n = 0;
    GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &n);
    // A key that is the same in every group (F2, Delete) is listed in the first only.
    const GdkKeymapKey *key = nullptr;
    for (int pass_group : {group, 0})
        for (int i = 0; i < n && key == nullptr; i++)
            if (keys[i].group == pass_group && keys[i].level <= 1)
                key = &keys[i];
    ASSERT_NE(key, nullptr) << gdk_keyval_name(keyval) << " is on no key of group " << group;

    std::string chord;
    if (state & GDK_CONTROL_MASK)
        chord += "ctrl+";
    if (state & GDK_MOD1_MASK)
        chord += "alt+";
    if ((state & GDK_SHIFT_MASK) || key->level == 1)
        chord += "shift+";
    // A number is a keycode to xdotool: the key itself, whatever the group makes of it.
    chord += std::to_string(key->keycode);
    bool num_lock = (state & GDK_MOD2_MASK) != 0;
    if (num_lock)
        xdotool({"key", "Num_Lock"});
    xdotool({"key", chord});
    if (num_lock)
        xdotool({"key", "Num_Lock"});
    sync_display();
}
