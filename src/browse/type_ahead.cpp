#include "browse/type_ahead.h"

#include "core/browser_state.h"
#include "core/clock.h"
#include "browse/cells.h"
#include "browse/views.h"

namespace {

// A pause this long starts a new search, as in every list the user knows.
constexpr gint64 pause_us = 1000 * 1000;

struct Search {
    GString *typed;   // casefolded, normalised
    GArray *key_ends; // guint: the length of `typed` after each key, for BackSpace to take back
    gint64 last_time; // clock_now() of the last key that went into `typed`
    // The first row whose name starts with the first `matched` bytes of
    // `typed`; `matched` falls short of all of it once a key found nothing.
    GtkTreePath *match;
    guint matched;
};

Search search;
guint64 compared;

char *fold(const char *text)
{
    g_autofree char *normalised = g_utf8_normalize(text, -1, G_NORMALIZE_ALL);
    return g_utf8_casefold(normalised != nullptr ? normalised : text, -1);
}

bool is_command(const GdkEventKey *event)
{
    return (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK)) != 0;
}

// The first row at or after `from` whose shown name starts with `prefix`,
// ignoring case; null when there is none. A `from` that the model no longer
// has counts from the top.
GtkTreePath *find_prefix(GtkTreeModel *model, const char *prefix, GtkTreePath *from)
{
    g_autofree char *folded_prefix = fold(prefix);
    GtkTreeIter iter;
    bool valid = (from != nullptr && gtk_tree_model_get_iter(model, &iter, from)) ||
                 gtk_tree_model_get_iter_first(model, &iter);
    for (; valid; valid = gtk_tree_model_iter_next(model, &iter)) {
        compared++;
        g_autofree char *name = shown_name(model, &iter);
        g_autofree char *folded = fold(name != nullptr ? name : "");
        if (g_str_has_prefix(folded, folded_prefix))
            return gtk_tree_model_get_path(model, &iter);
    }
    return nullptr;
}

// Makes `found`, the first match of all of `typed`, the one the search stands on.
void stand_on(GtkTreePath *found)
{
    g_clear_pointer(&search.match, gtk_tree_path_free);
    search.match = found;
    search.matched = static_cast<guint>(search.typed->len);
    focus_row(found);
}

// Extends the search by one character; FALSE when nothing matches the longer text.
bool refine(GtkTreeModel *model, gunichar character)
{
    bool missed = search.matched < search.typed->len;
    char utf8[8] = {};
    g_unichar_to_utf8(character, utf8);
    g_autofree char *folded = fold(utf8);
    g_string_append(search.typed, folded);
    guint end = static_cast<guint>(search.typed->len);
    g_array_append_val(search.key_ends, end);

    // No name starts with a longer text than one that none starts with.
    if (missed)
        return false;
    // The first match of a longer text lies at or after that of the shorter.
    GtkTreePath *found = find_prefix(model, search.typed->str, search.match);
    if (found == nullptr)
        return false;
    stand_on(found);
    return true;
}

// Takes the last key back. A shorter text than the match's is searched for
// afresh: its first match may lie before.
void take_back(GtkTreeModel *model)
{
    g_array_set_size(search.key_ends, search.key_ends->len - 1);
    guint end = search.key_ends->len > 0
                    ? g_array_index(search.key_ends, guint, search.key_ends->len - 1)
                    : 0;
    g_string_truncate(search.typed, end);
    if (search.typed->len == 0) {
        end_type_ahead();
        return;
    }
    if (search.typed->len >= search.matched)
        return;
    GtkTreePath *found = find_prefix(model, search.typed->str, nullptr);
    if (found != nullptr)
        stand_on(found);
}

} // namespace

void end_type_ahead()
{
    if (search.typed != nullptr)
        g_string_truncate(search.typed, 0);
    if (search.key_ends != nullptr)
        g_array_set_size(search.key_ends, 0);
    g_clear_pointer(&search.match, gtk_tree_path_free);
    search.matched = 0;
}

gboolean type_ahead(GtkWidget *view, GdkEventKey *event, gpointer)
{
    // Shift, AltGr, Caps Lock: part of typing the next character, not a key of their own.
    if (event->is_modifier)
        return FALSE;
    auto *model = GTK_TREE_MODEL(b.store);
    if (search.typed == nullptr) {
        search.typed = g_string_new(nullptr);
        search.key_ends = g_array_new(FALSE, FALSE, sizeof(guint));
    }
    // The clock of our own, not the event's: synthesized events carry no time.
    gint64 now = clock_now();
    bool searching = search.typed->len > 0 && now - search.last_time < pause_us;
    if (!searching)
        end_type_ahead();

    if (searching && event->keyval == GDK_KEY_Escape) {
        end_type_ahead();
        return TRUE;
    }
    if (searching && event->keyval == GDK_KEY_BackSpace && !is_command(event)) {
        search.last_time = now;
        take_back(model);
        return TRUE;
    }
    gunichar character = gdk_keyval_to_unicode(event->keyval);
    // Space belongs to the view (it toggles the selection) until a search has begun.
    bool printable = character != 0 && g_unichar_isprint(character) &&
                     (character != ' ' || searching) && !is_command(event);
    if (!printable) {
        end_type_ahead();
        return FALSE;
    }
    search.last_time = now;
    if (!refine(model, character))
        gtk_widget_error_bell(view);
    return TRUE;
}

gboolean type_ahead_interrupted(GtkWidget *, GdkEvent *, gpointer)
{
    end_type_ahead();
    return FALSE;
}

guint64 type_ahead_comparisons()
{
    return compared;
}
