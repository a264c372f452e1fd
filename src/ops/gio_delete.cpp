#include "ops/gio_delete.h"

#include <set>

#include "ops/copy_job.h"

namespace {

bool changed(const CopiedFile &entry, GFileInfo *now)
{
    CopiedFile later = copied_file(now);
    if (later.type != entry.type)
        return true;
    // A folder's size and times follow what it holds; its entries answer for it.
    if (entry.type == G_FILE_TYPE_DIRECTORY)
        return false;
    return later.size != entry.size || later.timed != entry.timed ||
           later.modified != entry.modified || later.modified_usec != entry.modified_usec;
}

// Whether the folder is empty now; names each entry of it that the copy never saw.
bool emptied(Copy &copy, GFile *folder, const CopiedFile &entry, const std::string &where)
{
    GError *error = nullptr;
    g_autoptr(GFileEnumerator) children =
        g_file_enumerate_children(folder, G_FILE_ATTRIBUTE_STANDARD_NAME,
                                  G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, copy.cancellable, &error);
    if (children == nullptr) {
        fail(copy, where, error);
        return false;
    }
    std::set<std::string> copied;
    for (const CopiedFile &child : entry.children)
        copied.insert(child.name);
    bool empty = true;
    while (GFileInfo *info = g_file_enumerator_next_file(children, copy.cancellable, &error)) {
        empty = false;
        const char *name = g_file_info_get_name(info);
        if (name != nullptr && copied.count(name) == 0)
            left_in_place(copy, where + "/" + name, true);
        g_object_unref(info);
    }
    if (error != nullptr) {
        fail(copy, where, error);
        return false;
    }
    return empty;
}

bool delete_entry(Copy &copy, GFile *file, const CopiedFile &entry, const std::string &where)
{
    GError *error = nullptr;
    g_autoptr(GFileInfo) now =
        g_file_query_info(file, COPIED_FILE_ATTRIBUTES, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                          copy.cancellable, &error);
    if (now == nullptr) {
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) {
            g_error_free(error);
            return true; // gone already: nothing of it is lost with us
        }
        fail(copy, where, error);
        return false;
    }
    if (changed(entry, now)) {
        left_in_place(copy, where, false);
        return false;
    }
    if (entry.type == G_FILE_TYPE_DIRECTORY) {
        bool whole = true;
        for (const CopiedFile &child : entry.children) {
            g_autoptr(GFile) inside = g_file_get_child(file, child.name.c_str());
            whole = delete_entry(copy, inside, child, where + "/" + child.name) && whole;
        }
        // Looked at even when something of its own stayed, so that every
        // newcomer is named.
        if (!emptied(copy, file, entry, where) || !whole)
            return false;
    }
    // A folder that filled again since is refused by the server: it stays.
    if (!g_file_delete(file, copy.cancellable, &error)) {
        fail(copy, where, error);
        return false;
    }
    copy_seam(CopyMoment::source_gone, where);
    return true;
}

} // namespace

CopiedFile copied_file(GFileInfo *info)
{
    // Read as attributes: a location may leave some out, and GIO's getters
    // for those would complain.
    CopiedFile entry;
    const char *name = g_file_info_get_attribute_byte_string(info, G_FILE_ATTRIBUTE_STANDARD_NAME);
    entry.name = name != nullptr ? name : "";
    entry.type = static_cast<GFileType>(
        g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_STANDARD_TYPE));
    entry.size = static_cast<goffset>(
        g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_STANDARD_SIZE));
    entry.timed = g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_TIME_MODIFIED);
    if (entry.timed) {
        entry.modified = g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED);
        entry.modified_usec =
            g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC);
    }
    return entry;
}

bool delete_copied_files(Copy &copy, GFile *source, const CopiedFile &copied)
{
    return delete_entry(copy, source, copied, copied.name);
}
