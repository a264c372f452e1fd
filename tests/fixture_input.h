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

void pointer_to(GdkPoint at);

// Moves the pointer to (x, y) of `widget` and clicks `button` there.
void click(GtkWidget *widget, int x, int y, int button);
void click_middle(GtkWidget *widget, int button);

// The default seat, whose keyboard and pointer real events come from.
GdkSeat *seat();

// One key press, and its release, as the display server would deliver them to
// the main window (device, keycode and group filled in); whether it was handled.
gboolean press_key(guint keyval, GdkModifierType state = static_cast<GdkModifierType>(0));
