#include "app/process_setup.h"

#include <glib.h>

void set_up_process()
{
    // GDK probes GL as it opens the display, and that maps Mesa's driver and
    // libLLVM (over 50 MB) into a program that draws nothing with GL. GDK reads
    // GDK_GL once, when GTK starts up; a value the user set is left alone.
    g_setenv("GDK_GL", "disable", FALSE);
}
