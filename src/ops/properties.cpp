#include "ops/properties.h"

void properties(GObject *source, GAsyncResult *result, gpointer)
{
    g_autoptr(GFileInfo) info = g_file_query_info_finish(G_FILE(source), result, nullptr);
}
