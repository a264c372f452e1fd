#include "browse/name_order.h"

#include <string.h>

#include "core/browser_state.h"

// Sorting a folder of n entries costs about 17 n comparisons. Collating two
// strings on each of them (what the store does by itself), or even copying
// them out of the model, took seconds for a hundred thousand entries. Each row
// gets its collation key once instead, cached under the row's own node, which
// a list store keeps for as long as the row lives.
namespace {

const char *row_keys_key = "korvane-row-keys";

const char *row_key(GHashTable *keys, GtkTreeModel *model, GtkTreeIter *iter)
{
    auto *key = static_cast<const char *>(g_hash_table_lookup(keys, iter->user_data));
    if (key == nullptr) {
        g_autofree char *name = nullptr;
        gtk_tree_model_get(model, iter, COL_NAME, &name, -1);
        char *made = g_utf8_collate_key(name != nullptr ? name : "", -1);
        g_hash_table_insert(keys, iter->user_data, made);
        key = made;
    }
    return key;
}

// strcmp on g_utf8_collate_key results agrees with g_utf8_collate by definition,
// so the order is the one the store's own string comparison gives.
gint compare_names(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer data)
{
    auto *keys = static_cast<GHashTable *>(data);
    return strcmp(row_key(keys, model, a), row_key(keys, model, b));
}

// A removed row's node may be reused by the next row inserted: drop every key.
void row_deleted(GtkTreeModel *, GtkTreePath *, gpointer data)
{
    auto *keys = static_cast<GHashTable *>(data);
    if (g_hash_table_size(keys) > 0)
        g_hash_table_remove_all(keys);
}

} // namespace

void order_names(GtkListStore *store)
{
    GHashTable *keys = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
    g_object_set_data(G_OBJECT(store), row_keys_key, keys);
    g_signal_connect(store, "row-deleted", G_CALLBACK(row_deleted), keys);
    gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(store), COL_NAME, compare_names, keys,
                                    reinterpret_cast<GDestroyNotify>(g_hash_table_unref));
}
