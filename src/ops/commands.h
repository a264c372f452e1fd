// The numbered file commands, their dispatcher and the views' context menus.
#pragma once

#include <gtk/gtk.h>

enum {
    ACTION_OPEN,
    ACTION_OPEN_WITH,
    ACTION_CUT,
    ACTION_COPY,
    ACTION_PASTE,
    ACTION_RENAME,
    ACTION_NEW_FOLDER,
    ACTION_TRASH,
    ACTION_PROPERTIES,
    ACTION_TERMINAL,
};

// The menu label of each command, indexed by its code.
extern const char *const action_labels[10];
// The name of each command's action in the window's "win" group, where its keys are.
extern const char *const action_names[10];

void action(GtkMenuItem *item, gpointer code);
gboolean context(GtkWidget *view, GdkEventButton *event, gpointer data);
// "popup-menu" of the views (Shift+F10, the Menu key): the same menu, at the focused item.
gboolean context_key(GtkWidget *view, gpointer data);
// Shows the first key of command `code` beside its menu item, where it has one.
void show_command_key(GtkMenuItem *item, int code);

// For tests: "Add Bookmark" of the context menu, `folder` a GFile.
void bookmark_folder(GtkMenuItem *item, gpointer folder);
