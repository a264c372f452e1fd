#include "widgets/lazy_list.h"

#include "widgets/lazy_list_private.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

// Made at once, before the list has a place on screen to tell which are seen.
constexpr guint first_rows = 32;

} // namespace

struct _LazyList {
    GtkContainer parent;
    LazyListMakeRow make_row;
    gpointer data;
    GDestroyNotify destroy_data;
    guint count;
    int spacing;
    std::map<guint, GtkWidget *> *rows; // the rows made, by index
    // Rows a screen reader asked for: kept while the list lives, as the
    // reader may come back to what it was given.
    std::set<guint> *held;
    guint adding;                       // the index of the row being added
    GtkAdjustment *vadjustment;         // of the viewport around, while mapped
    bool updating;
    bool focus_unseen; // the focused row is still to be scrolled into view
};

G_DEFINE_TYPE(LazyList, lazy_list, GTK_TYPE_CONTAINER)

namespace {

int row_height(LazyList *list)
{
    int height = 0;
    for (const auto &[index, row] : *list->rows) {
        int natural = 0;
        gtk_widget_get_preferred_height(row, nullptr, &natural);
        height = std::max(height, natural);
    }
    return height;
}

GtkWidget *make_row(LazyList *list, guint index)
{
    GtkWidget *row = list->make_row(list, index, list->data);
    gtk_widget_show_all(row);
    list->adding = index;
    gtk_container_add(GTK_CONTAINER(list), row);
    return row;
}

GtkViewport *viewport_of(LazyList *list)
{
    return GTK_VIEWPORT(gtk_widget_get_ancestor(GTK_WIDGET(list), GTK_TYPE_VIEWPORT));
}

// The list's top in the coordinates that the viewport's adjustment scrolls.
bool top_in_viewport(LazyList *list, int *top)
{
    GtkViewport *viewport = viewport_of(list);
    GtkWidget *content = viewport != nullptr ? gtk_bin_get_child(GTK_BIN(viewport)) : nullptr;
    int x = 0;
    if (content == nullptr ||
        !gtk_widget_translate_coordinates(GTK_WIDGET(list), content, 0, 0, &x, top))
        return false;
    // The content's margin lies inside what the adjustment scrolls.
    GtkAllocation allocation;
    gtk_widget_get_allocation(content, &allocation);
    *top += allocation.y;
    return true;
}

// The rows seen now, with a page more above and below so that scrolling
// meets made rows; only the first few while the list is not on screen.
void wanted_rows(LazyList *list, guint *first, guint *last)
{
    *first = 0;
    *last = std::min(list->count, first_rows) - 1;
    int height = row_height(list);
    int top = 0;
    if (list->vadjustment == nullptr || height <= 0 || !top_in_viewport(list, &top))
        return;
    double value = gtk_adjustment_get_value(list->vadjustment);
    double page = gtk_adjustment_get_page_size(list->vadjustment);
    double pitch = height + list->spacing;
    double from = (value - top - page) / pitch;
    double to = (value - top + 2 * page) / pitch;
    double end = static_cast<double>(list->count) - 1;
    *first = static_cast<guint>(std::clamp(from, 0.0, end));
    *last = static_cast<guint>(std::clamp(to, 0.0, end));
}

// Makes the rows that are wanted and lets go of the others, but for the one
// that holds the focus; true when a row came or went.
bool update_rows(LazyList *list)
{
    if (list->updating || list->count == 0)
        return false;
    list->updating = true;
    guint first = 0, last = 0;
    wanted_rows(list, &first, &last);
    GtkWidget *focus = gtk_container_get_focus_child(GTK_CONTAINER(list));
    std::vector<GtkWidget *> unwanted;
    for (const auto &[index, row] : *list->rows)
        if ((index < first || index > last) && row != focus && list->held->count(index) == 0)
            unwanted.push_back(row);
    for (GtkWidget *row : unwanted)
        gtk_widget_destroy(row);
    bool changed = !unwanted.empty();
    for (guint i = first; i <= last; i++) {
        if (list->rows->count(i) == 0) {
            make_row(list, i);
            changed = true;
        }
    }
    list->updating = false;
    return changed;
}

void place_row(LazyList *list, guint index, GtkWidget *row, int height)
{
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(list), &allocation);
    GdkRectangle area;
    lazy_list_get_row_area(list, index, &area);
    area.x += allocation.x;
    area.y += allocation.y;
    area.height = height;
    int minimum = 0;
    // GTK wants a size asked for before it is given.
    gtk_widget_get_preferred_height(row, &minimum, nullptr);
    gtk_widget_size_allocate(row, &area);
}

void place_rows(LazyList *list)
{
    int height = row_height(list);
    for (const auto &[index, row] : *list->rows)
        place_row(list, index, row, height);
}

// Rows are made and let go at the next layout, never from here: a row given
// the focus scrolls the view while GTK is still moving the focus, and must
// not see the row it leaves destroyed under it.
void scrolled(LazyList *list)
{
    gtk_widget_queue_allocate(GTK_WIDGET(list));
}

void lazy_list_get_preferred_width(GtkWidget *widget, int *minimum, int *natural)
{
    *minimum = *natural = 0;
    for (const auto &[index, row] : *LAZY_LIST(widget)->rows) {
        int row_minimum = 0, row_natural = 0;
        gtk_widget_get_preferred_width(row, &row_minimum, &row_natural);
        *minimum = std::max(*minimum, row_minimum);
        *natural = std::max(*natural, row_natural);
    }
}

void lazy_list_get_preferred_height(GtkWidget *widget, int *minimum, int *natural)
{
    auto *list = LAZY_LIST(widget);
    int count = static_cast<int>(list->count);
    *minimum = *natural = count > 0 ? count * row_height(list) + (count - 1) * list->spacing : 0;
}

bool show_focus(LazyList *list);

void lazy_list_size_allocate(GtkWidget *widget, GtkAllocation *allocation)
{
    gtk_widget_set_allocation(widget, allocation);
    auto *list = LAZY_LIST(widget);
    update_rows(list);
    place_rows(list);
    if (list->focus_unseen)
        list->focus_unseen = !show_focus(list);
}

void lazy_list_map(GtkWidget *widget)
{
    GTK_WIDGET_CLASS(lazy_list_parent_class)->map(widget);
    auto *list = LAZY_LIST(widget);
    GtkViewport *viewport = viewport_of(list);
    if (viewport == nullptr)
        return;
    g_set_object(&list->vadjustment, gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(viewport)));
    for (const char *signal : {"value-changed", "changed"})
        g_signal_connect_object(list->vadjustment, signal, G_CALLBACK(scrolled), list,
                                G_CONNECT_SWAPPED);
    scrolled(list);
}

void lazy_list_unmap(GtkWidget *widget)
{
    auto *list = LAZY_LIST(widget);
    if (list->vadjustment != nullptr) {
        g_signal_handlers_disconnect_by_data(list->vadjustment, list);
        g_clear_object(&list->vadjustment);
    }
    GTK_WIDGET_CLASS(lazy_list_parent_class)->unmap(widget);
}

gboolean lazy_list_focus(GtkWidget *widget, GtkDirectionType direction)
{
    auto *list = LAZY_LIST(widget);
    if (list->count == 0)
        return FALSE;
    bool forward = direction == GTK_DIR_DOWN || direction == GTK_DIR_TAB_FORWARD;
    bool backward = direction == GTK_DIR_UP || direction == GTK_DIR_TAB_BACKWARD;
    GtkWidget *focus = gtk_container_get_focus_child(GTK_CONTAINER(list));
    guint next = 0;
    if (focus != nullptr) {
        // Within the row first, then to its neighbour, which may not be made yet.
        if (gtk_widget_child_focus(focus, direction))
            return TRUE;
        gint index = lazy_list_get_index(list, focus);
        if (forward && static_cast<guint>(index) + 1 < list->count)
            next = static_cast<guint>(index) + 1;
        else if (backward && index > 0)
            next = static_cast<guint>(index) - 1;
        else
            return FALSE;
    } else {
        next = backward ? list->count - 1 : 0;
    }
    return gtk_widget_child_focus(lazy_list_get_row(list, next), direction);
}

void lazy_list_add(GtkContainer *container, GtkWidget *row)
{
    auto *list = LAZY_LIST(container);
    (*list->rows)[list->adding] = row;
    gtk_widget_set_parent(row, GTK_WIDGET(list));
}

void lazy_list_remove(GtkContainer *container, GtkWidget *row)
{
    auto *list = LAZY_LIST(container);
    gint index = lazy_list_get_index(list, row);
    if (index < 0)
        return;
    list->rows->erase(static_cast<guint>(index));
    gtk_widget_unparent(row);
}

void lazy_list_forall(GtkContainer *container, gboolean, GtkCallback callback, gpointer data)
{
    // The callback may destroy rows.
    std::vector<GtkWidget *> rows;
    for (const auto &[index, row] : *LAZY_LIST(container)->rows)
        rows.push_back(row);
    for (GtkWidget *row : rows)
        callback(row, data);
}

// Scrolls the row holding the focus into view; false while the list has no
// place on screen yet to tell where that is.
bool show_focus(LazyList *list)
{
    GtkWidget *row = gtk_container_get_focus_child(GTK_CONTAINER(list));
    gint index = row != nullptr ? lazy_list_get_index(list, row) : -1;
    int top = 0;
    if (index < 0)
        return true;
    if (list->vadjustment == nullptr || gtk_widget_get_allocated_width(GTK_WIDGET(list)) <= 1 ||
        !top_in_viewport(list, &top))
        return false;
    GdkRectangle area;
    lazy_list_get_row_area(list, static_cast<guint>(index), &area);
    gtk_adjustment_clamp_page(list->vadjustment, top + area.y, top + area.y + area.height);
    return true;
}

// A row that takes the focus is scrolled into view, even one far off, and
// in a list just made, once it is laid out.
void lazy_list_set_focus_child(GtkContainer *container, GtkWidget *row)
{
    GTK_CONTAINER_CLASS(lazy_list_parent_class)->set_focus_child(container, row);
    auto *list = LAZY_LIST(container);
    list->focus_unseen = !show_focus(list);
}

GType lazy_list_child_type(GtkContainer *)
{
    return GTK_TYPE_WIDGET;
}

void lazy_list_finalize(GObject *object)
{
    auto *list = LAZY_LIST(object);
    delete list->rows;
    delete list->held;
    if (list->destroy_data != nullptr)
        list->destroy_data(list->data);
    G_OBJECT_CLASS(lazy_list_parent_class)->finalize(object);
}

} // namespace

static void lazy_list_class_init(LazyListClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = lazy_list_finalize;
    auto *widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->get_preferred_width = lazy_list_get_preferred_width;
    widget_class->get_preferred_height = lazy_list_get_preferred_height;
    widget_class->size_allocate = lazy_list_size_allocate;
    widget_class->map = lazy_list_map;
    widget_class->unmap = lazy_list_unmap;
    widget_class->focus = lazy_list_focus;
    auto *container_class = GTK_CONTAINER_CLASS(klass);
    container_class->add = lazy_list_add;
    container_class->remove = lazy_list_remove;
    container_class->forall = lazy_list_forall;
    container_class->set_focus_child = lazy_list_set_focus_child;
    container_class->child_type = lazy_list_child_type;
    gtk_widget_class_set_accessible_type(widget_class, lazy_list_accessible_get_type());
    gtk_widget_class_set_accessible_role(widget_class, ATK_ROLE_LIST);
}

static void lazy_list_init(LazyList *list)
{
    gtk_widget_set_has_window(GTK_WIDGET(list), FALSE);
    list->rows = new std::map<guint, GtkWidget *>;
    list->held = new std::set<guint>;
}

GtkWidget *lazy_list_new(LazyListMakeRow make_row, gpointer data, GDestroyNotify destroy_data)
{
    g_return_val_if_fail(make_row != nullptr, nullptr);
    auto *list = LAZY_LIST(g_object_new(LAZY_TYPE_LIST, nullptr));
    list->make_row = make_row;
    list->data = data;
    list->destroy_data = destroy_data;
    return GTK_WIDGET(list);
}

void lazy_list_set_count(LazyList *list, guint count)
{
    g_return_if_fail(LAZY_IS_LIST(list));
    std::vector<GtkWidget *> rows;
    for (const auto &[index, row] : *list->rows)
        rows.push_back(row);
    for (GtkWidget *row : rows)
        gtk_widget_destroy(row);
    list->held->clear();
    list->count = count;
    update_rows(list);
    gtk_widget_queue_resize(GTK_WIDGET(list));
}

guint lazy_list_get_count(LazyList *list)
{
    g_return_val_if_fail(LAZY_IS_LIST(list), 0);
    return list->count;
}

void lazy_list_set_spacing(LazyList *list, int spacing)
{
    g_return_if_fail(LAZY_IS_LIST(list));
    list->spacing = spacing;
    gtk_widget_queue_resize(GTK_WIDGET(list));
}

GtkWidget *lazy_list_get_row(LazyList *list, guint index)
{
    g_return_val_if_fail(LAZY_IS_LIST(list), nullptr);
    if (index >= list->count)
        return nullptr;
    auto found = list->rows->find(index);
    if (found != list->rows->end())
        return found->second;
    GtkWidget *row = make_row(list, index);
    // Placed at once, so that GTK scrolls the right place into view when the
    // row takes the focus, and a pointer's place finds it, before the next layout.
    if (gtk_widget_get_allocated_width(GTK_WIDGET(list)) > 1)
        place_row(list, index, row, row_height(list));
    gtk_widget_queue_allocate(GTK_WIDGET(list));
    return row;
}

gint lazy_list_get_index(LazyList *list, GtkWidget *row)
{
    g_return_val_if_fail(LAZY_IS_LIST(list), -1);
    for (const auto &[index, made] : *list->rows)
        if (made == row)
            return static_cast<gint>(index);
    return -1;
}

void lazy_list_get_row_area(LazyList *list, guint index, GdkRectangle *area)
{
    g_return_if_fail(LAZY_IS_LIST(list));
    int height = row_height(list);
    area->x = 0;
    area->y = static_cast<int>(index) * (height + list->spacing);
    area->width = gtk_widget_get_allocated_width(GTK_WIDGET(list));
    area->height = height;
}

void lazy_list_focus_row(LazyList *list, guint index)
{
    g_return_if_fail(LAZY_IS_LIST(list));
    GtkWidget *row = lazy_list_get_row(list, index);
    if (row == nullptr)
        return;
    GtkWidget *toplevel = gtk_widget_get_toplevel(row);
    GtkWidget *focus =
        GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
    if (focus != nullptr && (focus == row || gtk_widget_is_ancestor(focus, row)))
        return;
    gtk_widget_child_focus(row, GTK_DIR_TAB_FORWARD);
}

GtkWidget *lazy_list_hold_row(LazyList *list, guint index)
{
    GtkWidget *row = lazy_list_get_row(list, index);
    if (row != nullptr)
        list->held->insert(index);
    return row;
}
