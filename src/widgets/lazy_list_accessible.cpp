// The lazy list as a screen reader sees it: a list of every row, made or not.
// A row is made when a client asks for it, as when it scrolls into view.
#include <gtk/gtk-a11y.h>

#include "widgets/lazy_list.h"
#include "widgets/lazy_list_private.h"

namespace {

struct LazyListAccessible {
    GtkContainerAccessible parent;
};

struct LazyListAccessibleClass {
    GtkContainerAccessibleClass parent_class;
};

} // namespace

G_DEFINE_TYPE(LazyListAccessible, lazy_list_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE)

namespace {

LazyList *list_of(AtkObject *object)
{
    GtkWidget *widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    return widget != nullptr ? LAZY_LIST(widget) : nullptr;
}

gint lazy_list_accessible_get_n_children(AtkObject *object)
{
    LazyList *list = list_of(object);
    return list != nullptr ? static_cast<gint>(lazy_list_get_count(list)) : 0;
}

AtkObject *lazy_list_accessible_ref_child(AtkObject *object, gint index)
{
    LazyList *list = list_of(object);
    if (list == nullptr || index < 0)
        return nullptr;
    GtkWidget *row = lazy_list_hold_row(list, static_cast<guint>(index));
    return row != nullptr ? ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(row))) : nullptr;
}

// Clients ask for the rows they want instead of walking all of them, which
// would make every row at start.
AtkStateSet *lazy_list_accessible_ref_state_set(AtkObject *object)
{
    AtkStateSet *states =
        ATK_OBJECT_CLASS(lazy_list_accessible_parent_class)->ref_state_set(object);
    if (list_of(object) != nullptr)
        atk_state_set_add_state(states, ATK_STATE_MANAGES_DESCENDANTS);
    return states;
}

// A row made or let go is no row more or less to a client: the count stays.
gint unchanged(GtkContainer *, GtkWidget *, gpointer)
{
    return 1;
}

} // namespace

static void lazy_list_accessible_class_init(LazyListAccessibleClass *klass)
{
    auto *atk_class = ATK_OBJECT_CLASS(klass);
    atk_class->get_n_children = lazy_list_accessible_get_n_children;
    atk_class->ref_child = lazy_list_accessible_ref_child;
    atk_class->ref_state_set = lazy_list_accessible_ref_state_set;
    auto *container_class = GTK_CONTAINER_ACCESSIBLE_CLASS(klass);
    container_class->add_gtk = unchanged;
    container_class->remove_gtk = unchanged;
}

static void lazy_list_accessible_init(LazyListAccessible *) {}
