// What changed in the folder shown since it was last brought up to date, as
// its monitor tells it: the names to read again, or that only listing the
// whole folder again can tell.
#pragma once

#include <gio/gio.h>

struct FolderChanges {
    GHashTable *names = nullptr; // the names to read again, owned
    bool relist = false;         // the monitor could not say which names changed
};

// Beyond this many names the folder is listed again instead: reading them one
// by one would cost more, and a queue this long means events may have been lost.
constexpr guint folder_changes_limit = 4096;

// Takes in one event of the monitor of `directory`, which the caller has
// already told whether it can read single names in (`by_name`).
void note_folder_change(FolderChanges &changes, GFile *directory, bool by_name, GFile *file,
                        GFile *other, GFileMonitorEvent event);

bool folder_changes_pending(const FolderChanges &changes);

// Hands over the names noted (a null-terminated vector to free with
// g_strfreev) and forgets them; null when there are none.
char **take_changed_names(FolderChanges &changes);

void forget_folder_changes(FolderChanges &changes);
