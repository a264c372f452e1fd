#include "browse/folder_changes.h"

#include <string.h>

namespace {

void relist(FolderChanges &changes)
{
    changes.relist = true;
    if (changes.names != nullptr)
        g_hash_table_remove_all(changes.names);
}

// A name of the folder itself; anything else (the folder, a file elsewhere)
// is not a row of it, so the monitor has said nothing about a single row.
void note_name(FolderChanges &changes, GFile *directory, GFile *file)
{
    if (changes.relist)
        return;
    if (file == nullptr || !g_file_has_parent(file, directory)) {
        relist(changes);
        return;
    }
    g_autofree char *name = g_file_get_basename(file);
    // Which of the other entries are hidden is written in this file.
    if (name == nullptr || strcmp(name, ".hidden") == 0) {
        relist(changes);
        return;
    }
    if (changes.names == nullptr)
        changes.names = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    g_hash_table_add(changes.names, g_steal_pointer(&name));
    if (g_hash_table_size(changes.names) > folder_changes_limit)
        relist(changes);
}

bool inside(GFile *directory, GFile *file)
{
    return file != nullptr && g_file_has_parent(file, directory);
}

} // namespace

void note_folder_change(FolderChanges &changes, GFile *directory, bool by_name, GFile *file,
                        GFile *other, GFileMonitorEvent event)
{
    if (!by_name) {
        relist(changes);
        return;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGED:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    // The other file of these lies outside the folder.
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
        note_name(changes, directory, file);
        return;
    case G_FILE_MONITOR_EVENT_RENAMED:
        note_name(changes, directory, file);
        note_name(changes, directory, other);
        return;
    case G_FILE_MONITOR_EVENT_MOVED:
        note_name(changes, directory, file);
        if (inside(directory, other))
            note_name(changes, directory, other);
        return;
    // A mount coming or going changes what the whole folder is.
    case G_FILE_MONITOR_EVENT_PRE_UNMOUNT:
    case G_FILE_MONITOR_EVENT_UNMOUNTED:
    default:
        relist(changes);
        return;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
}

bool folder_changes_pending(const FolderChanges &changes)
{
    return changes.relist || (changes.names != nullptr && g_hash_table_size(changes.names) > 0);
}

char **take_changed_names(FolderChanges &changes)
{
    if (changes.names == nullptr || g_hash_table_size(changes.names) == 0)
        return nullptr;
    guint length = 0;
    auto **names = reinterpret_cast<char **>(g_hash_table_get_keys_as_array(changes.names, &length));
    // The vector now owns the strings.
    g_hash_table_steal_all(changes.names);
    return names;
}

void forget_folder_changes(FolderChanges &changes)
{
    changes.relist = false;
    g_clear_pointer(&changes.names, g_hash_table_unref);
}
