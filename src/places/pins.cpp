#include "places/pins.h"

#include <string.h>

#include <glib/gi18n.h>

#include "core/browser_state.h"

namespace {

// Far above any real list of folders; a file past it was not written by hand
// or by this program, and is not worth megabytes of memory or a label each.
constexpr gsize max_pins_file_size = 1024 * 1024;

bool find_pin(GPtrArray *pins, const char *uri, guint *index)
{
    return g_ptr_array_find_with_equal_func(pins, uri, g_str_equal, index);
}

// Puts `uris` side by side at the gap `position` of `pins`, moving entries that
// are already there and skipping `home_uri` and repeats within `uris`.
void place_pins(GPtrArray *pins, const char *const *uris, guint position, const char *home_uri)
{
    // Refers to the caller's strings: only this call needs them.
    g_autoptr(GHashTable) seen = g_hash_table_new(g_str_hash, g_str_equal);
    guint gap = position;
    for (const char *const *uri = uris; *uri != nullptr; uri++) {
        if (g_strcmp0(*uri, home_uri) == 0)
            continue;
        if (!g_hash_table_add(seen, const_cast<char *>(*uri)))
            continue;
        guint at = gap;
        guint k = 0;
        if (find_pin(pins, *uri, &k)) {
            // Taking out an entry before the gap shifts the gap up by one.
            if (k < gap)
                at = gap - 1;
            else
                gap++;
            g_ptr_array_remove_index(pins, k);
        } else {
            gap++;
        }
        g_ptr_array_insert(pins, static_cast<gint>(at), g_strdup(*uri));
    }
}

// Cuts `text` into lines in place: a file of line feeds must not become a
// string per line.
void read_pin_lines(GPtrArray *pins, char *text)
{
    // Refers to the list's own strings; a search per line would make reading quadratic.
    g_autoptr(GHashTable) held = g_hash_table_new(g_str_hash, g_str_equal);
    for (guint i = 0; i < pins->len; i++)
        g_hash_table_add(held, g_ptr_array_index(pins, i));
    for (char *line = text; line != nullptr;) {
        char *end = strchr(line, '\n');
        if (end != nullptr)
            *end = '\0';
        g_autofree char *scheme = g_uri_parse_scheme(line);
        if (scheme != nullptr && !g_hash_table_contains(held, line)) {
            char *pin = g_strdup(line);
            g_ptr_array_add(pins, pin);
            g_hash_table_add(held, pin);
        }
        line = end != nullptr ? end + 1 : nullptr;
    }
}

gpointer copy_pin(gconstpointer pin, gpointer)
{
    return g_strdup(static_cast<const char *>(pin));
}

} // namespace

char *pins_path()
{
    return g_build_filename(g_get_user_config_dir(), "korvane", "pins", nullptr);
}

void read_pin_text(GPtrArray *pins, const char *text)
{
    g_autofree char *copy = g_strdup(text);
    read_pin_lines(pins, copy);
}

void read_pins()
{
    g_autofree char *path = pins_path();
    g_autoptr(GFile) file = g_file_new_for_path(path);
    g_autoptr(GFileInputStream) stream = g_file_read(file, nullptr, nullptr);
    if (stream == nullptr)
        return;
    // One byte past the bound tells an oversized file without reading all of it.
    g_autofree char *text = static_cast<char *>(g_malloc(max_pins_file_size + 2));
    gsize length = 0;
    if (!g_input_stream_read_all(G_INPUT_STREAM(stream), text, max_pins_file_size + 1, &length,
                                 nullptr, nullptr))
        return;
    if (length > max_pins_file_size) {
        // Left on disk as it is: only a change to the pins replaces it.
        g_autofree char *display = g_filename_display_name(path);
        g_autofree char *shown = isolate(display);
        g_autofree char *message = g_strdup_printf(
            _("The pins file “%s” is larger than 1 MiB and was not read. It stays as it "
              "is until a pin is added or removed."),
            shown);
        /* Translators: title of an error dialog about the file that keeps the sidebar's pins. */
        show_error(_("Could not read the pins"), message);
        return;
    }
    text[length] = '\0';
    read_pin_lines(b.pins, text);
}

gboolean save_pins()
{
    g_autofree char *path = pins_path();
    g_autofree char *directory = g_path_get_dirname(path);
    g_autoptr(GString) text = g_string_new(nullptr);
    for (guint i = 0; i < b.pins->len; i++)
        g_string_append_printf(text, "%s\n",
                               static_cast<const char *>(g_ptr_array_index(b.pins, i)));

    // A directory that cannot be made shows up as the write's own error.
    g_mkdir_with_parents(directory, 0700);
    g_autoptr(GError) error = nullptr;
    if (!g_file_set_contents(path, text->str, static_cast<gssize>(text->len), &error)) {
        /* Translators: title of an error dialog about the file that keeps the sidebar's pins. */
        show_error(_("Could not save the pins"), error->message);
        return FALSE;
    }
    return TRUE;
}

gboolean add_pins(const char *const *uris, guint position)
{
    if (uris == nullptr || uris[0] == nullptr)
        return FALSE;

    g_autoptr(GPtrArray) backup = g_ptr_array_copy(b.pins, copy_pin, nullptr);
    g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
    g_autofree char *home_uri = g_file_get_uri(home);
    place_pins(b.pins, uris, position, home_uri);

    gboolean saved = save_pins();
    if (!saved) {
        // The sidebar must never show a list that is not on disk.
        g_ptr_array_set_size(b.pins, 0);
        for (guint i = 0; i < backup->len; i++)
            g_ptr_array_add(b.pins, copy_pin(g_ptr_array_index(backup, i), nullptr));
    }
    return saved;
}

gboolean unpin(GFile *folder)
{
    g_autofree char *uri = g_file_get_uri(folder);
    guint index = 0;
    if (!find_pin(b.pins, uri, &index))
        return FALSE;
    char *entry = static_cast<char *>(g_ptr_array_steal_index(b.pins, index));
    if (!save_pins()) {
        g_ptr_array_insert(b.pins, static_cast<gint>(index), entry);
        return FALSE;
    }
    g_free(entry);
    return TRUE;
}

char *moved_pin(const char *pin, const char *from_uri, const char *to_uri)
{
    size_t length = strlen(from_uri);
    if (length == 0 || strncmp(pin, from_uri, length) != 0)
        return nullptr;
    // "file:///a/b" holds "file:///a/b/c", not "file:///a/bc".
    const char *rest = pin + length;
    if (*rest != '\0' && *rest != '/')
        return nullptr;
    return g_strconcat(to_uri, rest, nullptr);
}

gboolean repin_moved(GFile *from, GFile *to)
{
    g_autofree char *from_uri = g_file_get_uri(from);
    g_autofree char *to_uri = g_file_get_uri(to);
    g_autoptr(GPtrArray) backup = g_ptr_array_copy(b.pins, copy_pin, nullptr);
    g_autoptr(GHashTable) held = g_hash_table_new(g_str_hash, g_str_equal);
    g_autoptr(GPtrArray) kept = g_ptr_array_new_with_free_func(g_free);
    bool changed = false;
    for (guint i = 0; i < b.pins->len; i++) {
        auto *pin = static_cast<const char *>(g_ptr_array_index(b.pins, i));
        char *moved = moved_pin(pin, from_uri, to_uri);
        changed = changed || moved != nullptr;
        char *entry = moved != nullptr ? moved : g_strdup(pin);
        // A pin may already name the place that another one moves to.
        if (!g_hash_table_add(held, entry)) {
            g_free(entry);
            continue;
        }
        g_ptr_array_add(kept, entry);
    }
    if (!changed)
        return FALSE;

    g_ptr_array_set_size(b.pins, 0);
    for (guint i = 0; i < kept->len; i++)
        g_ptr_array_add(b.pins, g_ptr_array_index(kept, i));
    g_ptr_array_set_free_func(kept, nullptr);
    if (save_pins())
        return TRUE;
    g_ptr_array_set_size(b.pins, 0);
    for (guint i = 0; i < backup->len; i++)
        g_ptr_array_add(b.pins, copy_pin(g_ptr_array_index(backup, i), nullptr));
    return FALSE;
}

gboolean can_bookmark(GFile *folder)
{
    if (g_file_has_uri_scheme(folder, "trash"))
        return FALSE;
    g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
    if (g_file_equal(folder, home))
        return FALSE;
    g_autofree char *uri = g_file_get_uri(folder);
    return !find_pin(b.pins, uri, nullptr);
}

gboolean pin_folder(GFile *folder)
{
    if (g_file_has_uri_scheme(folder, "trash") || !can_bookmark(folder))
        return FALSE;
    g_autofree char *uri = g_file_get_uri(folder);
    if (uri == nullptr)
        return FALSE;
    const char *uris[] = {uri, nullptr};
    return add_pins(uris, b.pins->len);
}
