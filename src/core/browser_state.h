// The one state record of the browser and the helpers every subsystem shares.
#pragma once

#include <gtk/gtk.h>

// The grid widget of the browsing room; the floor only holds a pointer to it.
typedef struct _FileGrid FileGrid;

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

// Every field is touched on the main thread only; each group names the room
// that writes it, and no other room does.
struct BrowserState {
    // The main window (app/main_window), set once as it is built.
    GtkApplicationWindow *window;
    // Made with the window and cancelled as it goes. Every asynchronous call
    // started from the window hands its completion a reference, which the
    // completion tests before it reaches anything the window owned; the call
    // itself gets it only where it serves nothing but the window.
    GCancellable *window_cancellable;
    FileGrid *list_view; // the same widget as the grid, in its list layout
    FileGrid *grid_view;
    GtkStack *view_stack;
    GtkBox *places_box;
    GtkEntry *location_entry;
    GtkLabel *status_label;
    GtkButton *back_button;
    GtkButton *forward_button;
    GtkListStore *store; // its rows are written by the listing alone
    GHashTable *icons;   // emptied and filled by the listing

    // The views' renderers and zoom levels: made by the main window, resized
    // by the views' zoom (browse/views).
    GtkCellRendererPixbuf *grid_pixbuf;
    GtkCellRendererText *grid_text;
    GtkCellRendererPixbuf *list_pixbuf;
    GtkCellRendererText *list_name_text;
    GtkCellRendererText *list_size_text;
    GtkCellRendererText *list_modified_text;
    gint32 grid_zoom;
    gint32 list_zoom;

    // The folder shown and what follows it (browse/listing).
    GFile *current;
    GFileMonitor *monitor;
    GCancellable *load_cancellable;
    guint32 refresh_source;

    // History: created by the main window, grown by the listing, stepped
    // through by the navigation (browse/navigation).
    GPtrArray *history;
    guint32 history_index;

    // Places: the pin list, created by the main window and changed by the pin
    // store (places/pins); the volume monitor, taken and watched by the
    // sidebar (places/sidebar).
    GPtrArray *pins;
    GVolumeMonitor *volume_monitor;
};

extern BrowserState b;

// The drag-and-drop target of every drag source and the sidebar drop zone.
extern const GtkTargetEntry pin_targets[1];

// A reference to the window's cancellable, for the completion of a call
// started from the window to take; already cancelled when there is no window.
GCancellable *window_ref();

// A non-modal error dialog over the main window: the title says what failed,
// the message (GIO's own words where GIO failed) why.
void show_error(const char *title, const char *message);
// A name set inside a sentence, wrapped in Unicode isolates so that a
// right-to-left name cannot reorder the sentence around it.
char *isolate(const char *name);
// The file's name as a message shows it, isolated: a local file's display
// name; the whole location, host and all, of a remote file or of a root.
char *shown_name(GFile *file);
// show_error with a title whose one "%s" names the file.
void show_file_error(const char *title_format, GFile *file, const char *message);
// What a screen reader calls a widget that shows no text of its own.
void set_accessible_name(GtkWidget *widget, const char *name);
// Makes a dialog at least as wide as a title bar needs to show its whole title.
void fit_title(GtkWindow *dialog);
const char *special_folder_icon(const char *path);
