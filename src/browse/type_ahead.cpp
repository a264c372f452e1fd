#include "browse/type_ahead.h"

#include "core/browser_state.h"
#include "core/clock.h"
#include "browse/cells.h"
#include "browse/views.h"

namespace {

// A pause this long starts a new search, as in every list the user knows.
constexpr gint64 pause_us = 1000 * 1000;

struct Search {
    GString *typed;     // casefolded, normalised
    gint64 last_time;   // clock_now() of the last key that went into `typed`
    GtkTreePath *match; // where the search stands
};

Search search;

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
// ignoring case; null when there is none.
GtkTreePath *find_prefix(GtkTreeModel *model, const char *prefix, GtkTreePath *from)
{
    g_autofree char *folded_prefix = fold(prefix);
    GtkTreeIter iter;
    bool valid = from != nullptr ? gtk_tree_model_get_iter(model, &iter, from)
                                 : gtk_tree_model_get_iter_first(model, &iter);
    for (; valid; valid = gtk_tree_model_iter_next(model, &iter)) {
        g_autofree char *name = shown_name(model, &iter);
        g_autofree char *folded = fold(name != nullptr ? name : "");
        if (g_str_has_prefix(folded, folded_prefix))
            return gtk_tree_model_get_path(model, &iter);
    }
    return nullptr;
}

// Extends the search by one character; FALSE when nothing matches the longer text.
bool refine(GtkTreeModel *model, gunichar character)
{
    char utf8[8] = {};
    g_unichar_to_utf8(character, utf8);
    g_autofree char *folded = fold(utf8);
    g_string_append(search.typed, folded);

    // The first match of a longer text lies at or after that of the shorter.
    GtkTreePath *found = find_prefix(model, search.typed->str, search.match);
    if (found == nullptr)
        return false;
    g_clear_pointer(&search.match, gtk_tree_path_free);
    search.match = found;
    focus_row(found);
    return true;
}

} // namespace

void end_type_ahead()
{
    if (search.typed != nullptr)
        g_string_truncate(search.typed, 0);
    g_clear_pointer(&search.match, gtk_tree_path_free);
}

gboolean type_ahead(GtkWidget *view, GdkEventKey *event, gpointer)
{
    auto *model = GTK_TREE_MODEL(b.store);
    if (search.typed == nullptr)
        search.typed = g_string_new(nullptr);
    // The clock of our own, not the event's: synthesized events carry no time.
    gint64 now = clock_now();
    bool searching = search.typed->len > 0 && now - search.last_time < pause_us;
    if (!searching)
        end_type_ahead();

    if (event->keyval == GDK_KEY_Escape && searching) {
        end_type_ahead();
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
