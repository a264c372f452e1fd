#include "app/text_direction.h"

#include <libintl.h>
#include <string.h>

#include <gtk/gtk.h>

void follow_gtk_direction()
{
    // GTK asks its catalogue through g_dgettext, and GLib turns translations
    // off for every library when the program's own domain has no catalogue for
    // the language: a Persian or Urdu desktop would get a left-to-right window.
    // Plain dgettext asks GTK's catalogue all the same; only the direction is
    // taken from it, so the texts stay in one language.
    const char *direction = dgettext("gtk30", "default:LTR");
    gtk_widget_set_default_direction(strcmp(direction, "default:RTL") == 0 ? GTK_TEXT_DIR_RTL
                                                                           : GTK_TEXT_DIR_LTR);
}
