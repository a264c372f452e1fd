#include "browse/name_order.h"

#include <string.h>

#include "core/browser_state.h"

// Sorting a folder of n entries costs about 17 n comparisons. Collating two
// strings on each of them (what the store does by itself), or even copying
// them out of the model, took seconds for a hundred thousand entries. Each row
// gets its collation key once instead, cached under the row's own node, which
// a list store keeps for as long as the row lives.
namespace {

// The keys of one store. Forgetting a million of them at once freed as many
// small blocks in one go, which the allocator then gathered up in one long
// pause: a big table is swapped for an empty one and let go of in slices.
struct RowKeys {
    GHashTable *keys;
};

constexpr guint forget_slice = 4096;
constexpr const char *keys_data = "korvane-name-keys";

// Set while a row goes in at a place its inserter vouches for.
bool placing = false;

GHashTable *new_keys()
{
    return g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
}

gboolean forget_some(gpointer data)
{
    auto *keys = static_cast<GHashTable *>(data);
    GHashTableIter it;
    g_hash_table_iter_init(&it, keys);
    for (guint i = 0; i < forget_slice && g_hash_table_iter_next(&it, nullptr, nullptr); i++)
        g_hash_table_iter_remove(&it);
    if (g_hash_table_size(keys) > 0)
        return G_SOURCE_CONTINUE;
    g_hash_table_unref(keys);
    return G_SOURCE_REMOVE;
}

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
    // A sorted list store puts a new row where it was asked to and then bisects
    // for its place, unless it compares equal to a neighbour: it then stays put.
    if (placing)
        return 0;
    GHashTable *keys = static_cast<RowKeys *>(data)->keys;
    return strcmp(row_key(keys, model, a), row_key(keys, model, b));
}

// A removed row's node may be reused by the next row inserted: drop every key.
void row_deleted(GtkTreeModel *, GtkTreePath *, gpointer data)
{
    auto *row_keys = static_cast<RowKeys *>(data);
    guint size = g_hash_table_size(row_keys->keys);
    if (size == 0)
        return;
    if (size <= forget_slice) {
        g_hash_table_remove_all(row_keys->keys);
        return;
    }
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, forget_some, row_keys->keys, nullptr);
    row_keys->keys = new_keys();
}

void free_row_keys(gpointer data)
{
    auto *row_keys = static_cast<RowKeys *>(data);
    g_hash_table_unref(row_keys->keys);
    g_free(row_keys);
}

bool has_name(GtkTreeModel *model, GtkTreeIter *iter, const char *name)
{
    g_autofree char *row_name = nullptr;
    gtk_tree_model_get(model, iter, COL_NAME, &row_name, -1);
    return g_strcmp0(row_name, name) == 0;
}

} // namespace

bool find_name(GtkListStore *store, const char *name, GtkTreeIter *iter)
{
    auto *model = GTK_TREE_MODEL(store);
    auto *row_keys = static_cast<RowKeys *>(g_object_get_data(G_OBJECT(store), keys_data));
    int column = 0;
    GtkSortType order = GTK_SORT_ASCENDING;
    if (row_keys == nullptr ||
        !gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(store), &column, &order) ||
        column != COL_NAME) {
        for (gboolean ok = gtk_tree_model_get_iter_first(model, iter); ok;
             ok = gtk_tree_model_iter_next(model, iter))
            if (has_name(model, iter, name))
                return true;
        return false;
    }

    g_autofree char *key = g_utf8_collate_key(name, -1);
    int sign = order == GTK_SORT_ASCENDING ? 1 : -1;
    // The first row whose key does not come before the name's.
    int low = 0, high = gtk_tree_model_iter_n_children(model, nullptr);
    while (low < high) {
        int middle = low + (high - low) / 2;
        gtk_tree_model_iter_nth_child(model, iter, nullptr, middle);
        if (sign * strcmp(row_key(row_keys->keys, model, iter), key) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    // Distinct names may collate alike.
    for (gboolean ok = gtk_tree_model_iter_nth_child(model, iter, nullptr, low);
         ok && strcmp(row_key(row_keys->keys, model, iter), key) == 0;
         ok = gtk_tree_model_iter_next(model, iter))
        if (has_name(model, iter, name))
            return true;
    return false;
}

void insert_in_place(void (*insert)(gpointer data), gpointer data)
{
    placing = true;
    insert(data);
    placing = false;
}

void order_names(GtkListStore *store)
{
    auto *row_keys = g_new0(RowKeys, 1);
    row_keys->keys = new_keys();
    // The sort function owns the keys; the handler dies with the store.
    g_signal_connect(store, "row-deleted", G_CALLBACK(row_deleted), row_keys);
    g_object_set_data(G_OBJECT(store), keys_data, row_keys);
    gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(store), COL_NAME, compare_names, row_keys,
                                    free_row_keys);
}
