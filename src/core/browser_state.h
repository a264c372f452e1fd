// The one state record of the browser and the helpers every subsystem shares.
#pragma once

#include <gtk/gtk.h>

// Columns of the file model that both views show.
enum {
    COL_DISPLAY_NAME, // display name when it differs from COL_NAME, else null
    COL_NAME,         // file-system name
    COL_IS_DIR,       // TRUE for directories, symbolic links followed
    COL_SIZE,         // bytes, 0 when unknown
    COL_MODIFIED,     // seconds since the epoch, 0 when unknown
    COL_ICON,         // interned GIcon, may be null
    COL_COUNT
};

struct BrowserState {
    GtkApplicationWindow *window;
    GtkTreeView *list_view;
    GtkIconView *grid_view;
    GtkStack *view_stack;
    GtkBox *places_box;
    GtkEntry *location_entry;
    GtkLabel *status_label;
    GtkButton *back_button;
    GtkButton *forward_button;
    GtkListStore *store;
    GtkCellRendererPixbuf *grid_pixbuf;
    GtkCellRendererText *grid_text;
    GtkCellRendererPixbuf *list_pixbuf;
    GtkCellRendererText *list_name_text;
    GtkCellRendererText *list_size_text;
    GtkCellRendererText *list_modified_text;
    GHashTable *icons;
    gint32 grid_zoom;
    gint32 list_zoom;
    GFile *current;
    GFileMonitor *monitor;
    GVolumeMonitor *volume_monitor;
    GPtrArray *history;
    GPtrArray *pins;
    GCancellable *load_cancellable;
    guint32 history_index;
    guint32 refresh_source;
};

extern BrowserState b;

// The drag-and-drop target of every drag source and the sidebar drop zone.
extern const GtkTargetEntry pin_targets[1];

void show_error(const char *message);
const char *special_folder_icon(const char *path);
