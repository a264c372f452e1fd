#include "browse/cells.h"

#include <glib/gi18n.h>

#include "core/browser_state.h"

namespace {

void show_name(GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter)
{
    g_autofree char *name = shown_name(model, iter);
    g_object_set(cell, "text", name, nullptr);
}

void show_icon(GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter)
{
    gboolean is_dir = FALSE;
    g_autoptr(GIcon) icon = nullptr;
    gtk_tree_model_get(model, iter, COL_IS_DIR, &is_dir, COL_ICON, &icon, -1);
    if (icon != nullptr)
        g_object_set(cell, "gicon", icon, nullptr);
    else
        g_object_set(cell, "gicon", nullptr, "icon-name", is_dir ? "folder" : "text-x-generic",
                     nullptr);
}

} // namespace

char *shown_name(GtkTreeModel *model, GtkTreeIter *iter)
{
    char *display_name = nullptr;
    gtk_tree_model_get(model, iter, COL_DISPLAY_NAME, &display_name, -1);
    if (display_name != nullptr)
        return display_name;
    char *name = nullptr;
    gtk_tree_model_get(model, iter, COL_NAME, &name, -1);
    return name;
}

void row_name(GtkCellLayout *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
              gpointer)
{
    show_name(cell, model, iter);
}

void row_icon(GtkCellLayout *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
              gpointer)
{
    show_icon(cell, model, iter);
}

void grid_name(GtkCellLayout *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
               gpointer)
{
    show_name(cell, model, iter);
}

void grid_icon(GtkCellLayout *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
               gpointer)
{
    show_icon(cell, model, iter);
}

void row_details(GtkCellLayout *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
                 gpointer data)
{
    int column = GPOINTER_TO_INT(data);
    guint64 value = 0;
    gboolean is_dir = FALSE;
    g_autofree char *text = nullptr;

    if (column == COL_SIZE || column == COL_MODIFIED)
        gtk_tree_model_get(model, iter, column, &value, COL_IS_DIR, &is_dir, -1);

    if (column == COL_SIZE && !is_dir) {
        text = g_format_size(value);
    } else if (column == COL_MODIFIED && value != 0) {
        g_autoptr(GDateTime) time = g_date_time_new_from_unix_local(static_cast<gint64>(value));
        if (time != nullptr)
            text = g_date_time_format(time, "%Y-%m-%d %H:%M");
    }
    g_object_set(cell, "text", text, nullptr);
}

char *row_kind(GtkTreeModel *model, GtkTreeIter *iter)
{
    gboolean is_dir = FALSE;
    gtk_tree_model_get(model, iter, COL_IS_DIR, &is_dir, -1);
    /* Translators: what a screen reader says a grid item is, after its name. */
    return g_strdup(is_dir ? _("Folder") : _("File"));
}
