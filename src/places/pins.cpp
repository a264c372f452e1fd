#include "places/pins.h"

gboolean can_bookmark(GFile *)
{
    return FALSE;
}

void bookmark_folder(GtkMenuItem *, gpointer) {}
