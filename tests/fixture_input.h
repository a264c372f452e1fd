// Real input through the X server: xdotool's XTest events reach GTK as device
// events, where events sent to a window (gdk_test_simulate_*) do not.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

// Whether xdotool is on PATH; tests that need real input skip without it.
bool has_xdotool();

// Runs xdotool with `args`, its standard output into `out` when given; a failure
// is a test failure that names the command and how it ended.
bool xdotool(const std::vector<std::string> &args, std::string *out = nullptr);

// Where (x, y) of `widget` lies on the screen.
GdkPoint screen_point(GtkWidget *widget, int x, int y);

// Waits until the X server has handled every request sent so far (xdotool's
// included, which syncs before it exits), and this process has handled the
// events it sent back and what those set off, such as a drag's messages; all
// but a last pointer motion, which GDK holds back until its next frame.
void sync_display();

// Moves the pointer there and waits until the motion has been handled: the
// frame that lets GDK deliver it has passed.
void pointer_to(GdkPoint at);

// Moves the pointer to (x, y) of `widget` and clicks `button` there; returns once
// the click has been handled.
void click(GtkWidget *widget, int x, int y, int button);
void click_middle(GtkWidget *widget, int button);

// The default seat, whose keyboard and pointer real events come from.
GdkSeat *seat();

// One key press, and its release, as the display server would deliver them to
// the main window (device, keycode and group filled in); whether it was handled.
gboolean press_key(guint keyval, GdkModifierType state = static_cast<GdkModifierType>(0));

// The display's keyboard with a Russian group first, so active, for its
// scope; the US layout comes back with its end. The US letters are then in
// group 1.
struct RussianGroup {
    bool ready = false;

    RussianGroup();
    ~RussianGroup();
    RussianGroup(const RussianGroup &) = delete;
    RussianGroup &operator=(const RussianGroup &) = delete;

    static bool setxkbmap(const char *layout);
    // The key that gives `keyval` in `group` without Shift; 0 when none does.
    static guint keycode_of(guint keyval, int group);
};

// Presses and releases, through the X server, the key that gives `keyval` in
// layout group `group`, with the modifiers of `state` held (Shift added where
// the key needs it; Num Lock switched on around it for GDK_MOD2_MASK), and
// waits until the press has been handled.
void type_key(guint keyval, GdkModifierType state, int group = 0);
