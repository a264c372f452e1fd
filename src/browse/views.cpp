#include "browse/views.h"

#include <glib/gi18n.h>

#include <initializer_list>

#include "core/browser_state.h"
#include "browse/cells.h"
#include "widgets/file_grid.h"
#include "browse/listing.h"
#include "browse/name_renderer.h"
#include "browse/store_holder.h"

namespace {

// The three tables are read with the same zoom level, 0 to 4, so they must keep equal lengths and
// matching order.
constexpr double scale[5] = {0.85, 1.0, 1.15, 1.33, 1.55};
constexpr int list_pixels[5] = {12, 16, 20, 24, 32};
constexpr int grid_pixels[5] = {24, 32, 48, 64, 96};
// Registered on first use; GTK keeps registered sizes for the life of the process.
// Kept as int: registered sizes lie past the last value of the GtkIconSize enum.
int list_sizes[5];
// Zero marks a level whose size has not been registered yet.
int grid_sizes[5];

bool grid_shown()
{
    return g_strcmp0(gtk_stack_get_visible_child_name(b.view_stack), "grid") == 0;
}

FileGrid *view_shown()
{
    return grid_shown() ? b.grid_view : b.list_view;
}

// Registers a size the first time its level is used and returns the stored id afterwards. The
// view's name is part of the registered name because both views have sizes of 24 and 32 pixels.
int icon_size(int (&sizes)[5], int level, const char *view, int pixels)
{
    if (sizes[level] == 0) {
        g_autofree char *name = g_strdup_printf("korvane-%s-%d", view, pixels);
        // Deprecated, but still the only way to give a cell renderer a size of our own.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        sizes[level] = static_cast<int>(gtk_icon_size_register(name, pixels, pixels));
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    return sizes[level];
}

int clamp_level(int level)
{
    return CLAMP(level, 0, 4);
}

// The grid's name cell before any zoom: two lines of the grid's own font,
// and never less than 38 pixels. A zoom scales it by its level's factor; the
// renderer carries the level it was zoomed to, plus one (0: not yet).
void fit_grid_text()
{
    int zoomed = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b.grid_text), "zoom-level"));
    double factor = zoomed > 0 ? scale[zoomed - 1] : 1.0;
    int lines = name_renderer_height_for_lines(GTK_CELL_RENDERER(b.grid_text),
                                               GTK_WIDGET(b.grid_view), 2);
    g_object_set(b.grid_text, "height", static_cast<int>(MAX(38, lines) * factor), nullptr);
}

GtkTreePath *cursor_path();

} // namespace

void change_view(GtkCheckMenuItem *item, gpointer mode)
{
    if (!gtk_check_menu_item_get_active(item))
        return;
    bool to_grid = g_strcmp0(static_cast<const char *>(mode), "grid") == 0;
    if (to_grid == grid_shown())
        return;

    g_autoptr(FileGridSelection) selected = file_grid_save_selection(view_shown());
    g_autoptr(GtkTreePath) cursor = cursor_path();
    // While a folder left behind is being emptied neither view holds the
    // model; the one shown takes it once the store is empty.
    if (!store_emptying()) {
        FileGrid *view = to_grid ? b.grid_view : b.list_view;
        hold_store(to_grid ? "grid" : "list");
        file_grid_restore_selection(view, selected);
        // The view shown opens where the other stood, not at its top.
        if (cursor != nullptr)
            file_grid_set_cursor(view, cursor);
    }
    gtk_stack_set_visible_child_name(b.view_stack, to_grid ? "grid" : "list");
    gtk_widget_grab_focus(to_grid ? GTK_WIDGET(b.grid_view) : GTK_WIDGET(b.list_view));
}

void zoom_view(int delta)
{
    if (grid_shown()) {
        int level = b.grid_zoom = clamp_level(b.grid_zoom + delta);
        int px = grid_pixels[level];
        int size = icon_size(grid_sizes, level, "grid", px);
        int width = MAX(2 * px, 72);
        file_grid_set_item_width(b.grid_view, width);
        g_object_set(b.grid_pixbuf, "stock-size", size, "width", px, "height", px, nullptr);
        g_object_set(b.grid_text, "wrap-width", width, "width", width, nullptr);
        g_object_set_data(G_OBJECT(b.grid_text), "zoom-level", GINT_TO_POINTER(level + 1));
        fit_grid_text();
        return;
    }

    int level = b.list_zoom = clamp_level(b.list_zoom + delta);
    int size = icon_size(list_sizes, level, "list", list_pixels[level]);
    g_object_set(b.list_pixbuf, "stock-size", size, nullptr);
    for (GtkCellRendererText *text : {b.list_name_text, b.list_size_text, b.list_modified_text})
        g_object_set(text, "scale", scale[level], nullptr);
    // Each width set measures the rows again, for the new icon and text sizes too.
    file_grid_set_column_width(b.list_view, 1, static_cast<int>(92 * scale[level]));
    file_grid_set_column_width(b.list_view, 2, static_cast<int>(150 * scale[level]));
}

void size_grid_text(FileGrid *grid)
{
    // A grid being torn down may restyle after its window let go of it.
    if (grid != b.grid_view)
        return;
    // Set before the grid measures again: it does on its next layout.
    fit_grid_text();
}

GList *selected_paths()
{
    // Both views give their selection top down, so that "the first selected
    // file" is the same row in either.
    return file_grid_get_selected_items(view_shown());
}

// Returns the selected files in selection order, in an array that owns its references; it is empty
// when nothing is selected. Files are built from COL_NAME, not from the name shown.
GPtrArray *selection()
{
    GPtrArray *files = g_ptr_array_new_with_free_func(g_object_unref);
    GList *paths = selected_paths();
    for (GList *l = paths; l != nullptr; l = l->next) {
        GtkTreeIter iter;
        // A path that no longer leads to a row is left out.
        if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(b.store), &iter,
                                     static_cast<GtkTreePath *>(l->data)))
            continue;
        g_autofree char *name = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(b.store), &iter, COL_NAME, &name, -1);
        g_ptr_array_add(files, g_file_get_child(b.current, name));
    }
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return files;
}

namespace {

void open_path(GtkTreePath *path)
{
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(b.store), &iter, path))
        return;
    g_autofree char *name = nullptr;
    gboolean is_dir = FALSE;
    gtk_tree_model_get(GTK_TREE_MODEL(b.store), &iter, COL_NAME, &name, COL_IS_DIR, &is_dir, -1);
    g_autoptr(GFile) child = g_file_get_child(b.current, name);

    if (is_dir) {
        load(child, TRUE);
        return;
    }
    open_default(child);
}

void set_cursor_only(GtkTreePath *path)
{
    file_grid_set_cursor(view_shown(), path);
}

GtkTreePath *cursor_path()
{
    return file_grid_get_cursor(view_shown());
}

} // namespace

GtkTreePath *focused_selection()
{
    GtkTreePath *cursor = cursor_path();
    if (cursor != nullptr) {
        if (file_grid_path_is_selected(view_shown(), cursor))
            return cursor;
        gtk_tree_path_free(cursor);
    }
    GList *paths = selected_paths();
    GtkTreePath *first =
        paths != nullptr ? gtk_tree_path_copy(static_cast<GtkTreePath *>(paths->data)) : nullptr;
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return first;
}

void place_cursor()
{
    if (b.window == nullptr)
        return;
    auto *view = GTK_WIDGET(view_shown());
    g_autoptr(GtkTreePath) cursor = cursor_path();
    GtkTreeIter first;
    if (!gtk_widget_is_focus(view) || cursor != nullptr ||
        !gtk_tree_model_get_iter_first(GTK_TREE_MODEL(b.store), &first))
        return;
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_first();
    set_cursor_only(path);
}

void focus_view()
{
    if (b.window != nullptr)
        gtk_widget_grab_focus(GTK_WIDGET(view_shown()));
}

namespace {

char *name_at(int position)
{
    GtkTreeIter iter;
    char *name = nullptr;
    if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(b.store), &iter, nullptr, position))
        gtk_tree_model_get(GTK_TREE_MODEL(b.store), &iter, COL_NAME, &name, -1);
    return name;
}

bool selected_at(int position)
{
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(position, -1);
    return file_grid_path_is_selected(view_shown(), path);
}

} // namespace

char *cursor_after_removal()
{
    g_autoptr(GtkTreePath) start = cursor_path();
    if (start == nullptr)
        start = focused_selection();
    if (start == nullptr)
        return nullptr;
    // As the view moves its cursor when its row goes: to the row that takes
    // its place, or the one before when no row is left after it.
    int at = gtk_tree_path_get_indices(start)[0];
    int rows = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(b.store), nullptr);
    for (int i = at; i < rows; i++)
        if (!selected_at(i))
            return name_at(i);
    for (int i = MIN(at, rows) - 1; i >= 0; i--)
        if (!selected_at(i))
            return name_at(i);
    return nullptr;
}

void focus_row(GtkTreePath *path)
{
    FileGrid *view = view_shown();
    // Selected first, so that the focus lands on an item that reads as selected.
    file_grid_select_only(view, path);
    file_grid_set_cursor(view, path);
}

gboolean row_tooltip(GtkWidget *view, int x, int y, gboolean keyboard, GtkTooltip *tooltip,
                     gpointer)
{
    auto *list = FILE_GRID(view);
    g_autoptr(GtkTreePath) path =
        keyboard ? file_grid_get_cursor(list) : file_grid_get_path_at_pos(list, x, y);
    GtkTreeIter iter;
    if (path == nullptr || !gtk_tree_model_get_iter(GTK_TREE_MODEL(b.store), &iter, path))
        return FALSE;
    g_autofree char *name = shown_name(GTK_TREE_MODEL(b.store), &iter);
    GdkRectangle cell;
    if (name == nullptr ||
        !file_grid_get_renderer_rect(list, path, GTK_CELL_RENDERER(b.list_name_text), &cell))
        return FALSE;

    // Cut when the name needs more than its cell leaves it beside the icon.
    double scale = 1.0;
    g_object_get(b.list_name_text, "scale", &scale, nullptr);
    g_autoptr(PangoLayout) layout = gtk_widget_create_pango_layout(view, name);
    PangoAttrList *attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_scale_new(scale));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    int text_width = 0;
    pango_layout_get_pixel_size(layout, &text_width, nullptr);
    int xpad = 0;
    gtk_cell_renderer_get_padding(GTK_CELL_RENDERER(b.list_name_text), &xpad, nullptr);
    if (text_width + 2 * xpad <= cell.width)
        return FALSE;

    gtk_tooltip_set_text(tooltip, name);
    GdkRectangle area;
    if (file_grid_get_item_rect(list, path, &area))
        gtk_tooltip_set_tip_area(tooltip, &area);
    return TRUE;
}

// The grid's counterpart of row_tooltip. Names wrap here, so the renderer's own layout decides
// whether one is cut, not a single width.
gboolean item_tooltip(GtkWidget *view, int x, int y, gboolean keyboard, GtkTooltip *tooltip,
                      gpointer)
{
    auto *grid = FILE_GRID(view);
    g_autoptr(GtkTreePath) path =
        keyboard ? file_grid_get_cursor(grid) : file_grid_get_path_at_pos(grid, x, y);
    GtkTreeIter iter;
    if (path == nullptr || !gtk_tree_model_get_iter(GTK_TREE_MODEL(b.store), &iter, path))
        return FALSE;
    g_autofree char *name = shown_name(GTK_TREE_MODEL(b.store), &iter);
    int width = 0, height = 0;
    gtk_cell_renderer_get_fixed_size(GTK_CELL_RENDERER(b.grid_text), &width, &height);
    if (name == nullptr ||
        name_renderer_fits(GTK_CELL_RENDERER(b.grid_text), view, name, width, height))
        return FALSE;

    gtk_tooltip_set_text(tooltip, name);
    GdkRectangle area;
    // Ties the tooltip to the item, so that moving to another item asks again.
    if (file_grid_get_item_rect(grid, path, &area))
        gtk_tooltip_set_tip_area(tooltip, &area);
    return TRUE;
}

void grid_activated(FileGrid *, GtkTreePath *path, gpointer)
{
    open_path(path);
}

namespace {

struct Launch {
    GCancellable *window_cancellable;
    GFile *file; // named in the error, which often names only the application
};

void launched(GObject *, GAsyncResult *result, gpointer data)
{
    auto *launch = static_cast<Launch *>(data);
    g_autoptr(GCancellable) window_cancellable = launch->window_cancellable;
    g_autoptr(GFile) file = launch->file;
    delete launch;
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error) &&
        !g_cancellable_is_cancelled(window_cancellable))
        /* Translators: title of an error dialog; %s is a file's name. */
        show_file_error(_("Could not open \u201c%s\u201d"), file, error->message);
}

} // namespace

void open_default(GFile *file)
{
    g_autofree char *uri = g_file_get_uri(file);
    // Asked for, so the application still starts if the window closes first.
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, launched,
                                            new Launch{window_ref(), G_FILE(g_object_ref(file))});
}

// Selecting entries that are still being listed: each row is checked as it is
// inserted, and the matches are selected from an idle callback, when the view
// holding the model has taken the whole batch.
namespace {

struct PendingSelection {
    GtkListStore *store; // a reference of its own, so it can always be disconnected
    GCancellable *window_cancellable; // of the window whose rows these are
    GFile *folder;
    GHashTable *names;    // names still to be found
    GPtrArray *found;     // GtkTreeRowReference of rows to select
    guint idle;
    gulong inserted;
    bool select;        // else the cursor alone goes to them
    bool cursor_placed; // on one of the items asked for
};

PendingSelection pending;

void drop_pending_selection()
{
    if (pending.inserted != 0)
        g_signal_handler_disconnect(pending.store, pending.inserted);
    g_clear_object(&pending.store);
    g_clear_object(&pending.window_cancellable);
    if (pending.idle != 0)
        g_source_remove(pending.idle);
    g_clear_object(&pending.folder);
    g_clear_pointer(&pending.names, g_hash_table_unref);
    g_clear_pointer(&pending.found, g_ptr_array_unref);
    pending = PendingSelection{};
}

gboolean select_found(gpointer)
{
    pending.idle = 0;
    if (g_cancellable_is_cancelled(pending.window_cancellable) || pending.folder == nullptr ||
        b.current == nullptr || !g_file_equal(pending.folder, b.current)) {
        drop_pending_selection();
        return G_SOURCE_REMOVE;
    }
    GList *paths = nullptr;
    for (guint i = 0; i < pending.found->len; i++) {
        auto *reference = static_cast<GtkTreeRowReference *>(g_ptr_array_index(pending.found, i));
        GtkTreePath *path = gtk_tree_row_reference_get_path(reference);
        if (path == nullptr)
            continue;
        // The cursor goes to the first of the items shown, before they are selected.
        g_autoptr(GtkTreePath) cursor = cursor_path();
        if (cursor == nullptr || gtk_tree_path_compare(path, cursor) < 0 || !pending.cursor_placed) {
            set_cursor_only(path);
            pending.cursor_placed = true;
        }
        paths = g_list_prepend(paths, path);
    }
    g_ptr_array_set_size(pending.found, 0);
    // The last one found is scrolled to, the others are selected with it in one step.
    if (paths != nullptr && pending.select) {
        file_grid_select_paths(view_shown(), paths);
        file_grid_scroll_to_path(view_shown(), static_cast<GtkTreePath *>(paths->data));
    }
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    if (g_hash_table_size(pending.names) == 0)
        drop_pending_selection();
    return G_SOURCE_REMOVE;
}

// Removing the name from the table is also the test for a match, so a name is matched once even if
// its row is inserted again.
void row_listed(GtkTreeModel *model, GtkTreePath *path, GtkTreeIter *iter, gpointer)
{
    g_autofree char *name = nullptr;
    gtk_tree_model_get(model, iter, COL_NAME, &name, -1);
    if (name == nullptr || !g_hash_table_remove(pending.names, name))
        return;
    // A row reference follows its row as later insertions and sorting shift it, where a plain path
    // would go stale before the idle callback runs.
    g_ptr_array_add(pending.found, gtk_tree_row_reference_new(model, path));
    // One callback serves all rows found before it runs.
    if (pending.idle == 0)
        pending.idle = g_idle_add(select_found, nullptr);
}

void await_rows(GFile *folder, const char *const *names, bool select)
{
    drop_pending_selection();
    pending.select = select;
    pending.folder = G_FILE(g_object_ref(folder));
    pending.names = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    for (const char *const *n = names; *n != nullptr; n++)
        g_hash_table_add(pending.names, g_strdup(*n));
    pending.found = g_ptr_array_new_with_free_func(
        reinterpret_cast<GDestroyNotify>(gtk_tree_row_reference_free));
    pending.store = GTK_LIST_STORE(g_object_ref(b.store));
    pending.window_cancellable = window_ref();
    pending.inserted = g_signal_connect(b.store, "row-inserted", G_CALLBACK(row_listed), nullptr);
}

} // namespace

void select_when_listed(GFile *folder, const char *const *names)
{
    await_rows(folder, names, true);
}

void point_when_listed(GFile *folder, const char *name)
{
    const char *names[] = {name, nullptr};
    await_rows(folder, names, false);
}

GtkTreePath *select_under_pointer(GtkWidget *view, int x, int y)
{
    auto *grid = FILE_GRID(view);
    GtkTreePath *path = file_grid_get_path_at_pos(grid, x, y);
    if (path == nullptr || !file_grid_path_is_selected(grid, path)) {
        file_grid_unselect_all(grid);
        if (path != nullptr)
            file_grid_select_path(grid, path);
    }
    return path;
}

GdkWindow *item_area(GtkWidget *view, GtkTreePath *path, GdkRectangle *area)
{
    // A list row's menu goes by its Name cell, as a tree view's does.
    auto *grid = FILE_GRID(view);
    if (path != nullptr &&
        (file_grid_get_n_list_columns(grid) == 0 || !file_grid_get_cell_rect(grid, path, 0, area)))
        file_grid_get_item_rect(grid, path, area);
    return gtk_widget_get_window(view);
}
