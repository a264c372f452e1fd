#include "browse/store_holder.h"

#include "core/browser_state.h"
#include "widgets/file_grid.h"

void hold_store(const char *mode)
{
    auto *model = GTK_TREE_MODEL(b.store);
    // Taken first, so that no moment has both views holding it.
    if (g_strcmp0(mode, "grid") == 0) {
        file_grid_set_model(b.list_view, nullptr);
        file_grid_set_model(b.grid_view, model);
    } else {
        file_grid_set_model(b.grid_view, nullptr);
        file_grid_set_model(b.list_view, model);
    }
}

void release_store()
{
    file_grid_set_model(b.grid_view, nullptr);
    file_grid_set_model(b.list_view, nullptr);
}
