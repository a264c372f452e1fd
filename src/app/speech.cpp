#include "app/speech.h"

namespace {

// Screen readers speak a notification when it comes into view, and GTK tells
// them so when the label is shown. A label already in view with a new text
// is told as shown again: its text is news all the same.
void status_changed(GtkLabel *label, GParamSpec *, gpointer)
{
    if (gtk_widget_get_mapped(GTK_WIDGET(label)) && gtk_label_get_text(label)[0] != '\0')
        atk_object_notify_state_change(gtk_widget_get_accessible(GTK_WIDGET(label)),
                                       ATK_STATE_SHOWING, TRUE);
}

// A split pane around the focus is read out as its value, the position in
// pixels, at every move of the focus into either pane; as a plain frame it
// is passed over.
void divider_focus(GtkWidget *paned, GParamSpec *, gpointer)
{
    atk_object_set_role(gtk_widget_get_accessible(paned),
                        gtk_widget_has_focus(paned) ? ATK_ROLE_SPLIT_PANE : ATK_ROLE_FILLER);
}

} // namespace

GtkWidget *spoken_status_bar(GtkLabel *label)
{
    // The status bar is where a screen reader's "read the status bar" looks;
    // the label inside it is the notification it speaks unasked.
    GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    atk_object_set_role(gtk_widget_get_accessible(bar), ATK_ROLE_STATUSBAR);
    atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(label)), ATK_ROLE_NOTIFICATION);
    gtk_box_pack_start(GTK_BOX(bar), GTK_WIDGET(label), TRUE, TRUE, 0);
    g_signal_connect(label, "notify::label", G_CALLBACK(status_changed), nullptr);
    return bar;
}

void quiet_divider(GtkPaned *paned)
{
    divider_focus(GTK_WIDGET(paned), nullptr, nullptr);
    g_signal_connect(paned, "notify::has-focus", G_CALLBACK(divider_focus), nullptr);
}
