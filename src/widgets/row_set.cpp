#include "widgets/row_set.h"

#include <algorithm>

namespace {

char begin_sentinel, end_sentinel;
// The neighbours of the first and the last row.
gpointer const row_begin = &begin_sentinel;
gpointer const row_end = &end_sentinel;

} // namespace

struct RowSet::Tracked {
    GtkTreeIter iter;
    gpointer prev;
    gpointer next;
    bool marked;
    gpointer item;
    bool told_selected; // what the holder was last told
};

RowSet::RowSet()
    : tracked_(g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free)),
      by_prev_(g_hash_table_new(g_direct_hash, g_direct_equal)),
      holding_(g_hash_table_new(g_direct_hash, g_direct_equal))
{
}

RowSet::~RowSet()
{
    g_hash_table_unref(holding_);
    g_hash_table_unref(by_prev_);
    g_hash_table_unref(tracked_);
}

std::vector<gpointer> RowSet::release_all()
{
    std::vector<gpointer> items;
    std::vector<Tracked *> released;
    GHashTableIter it;
    gpointer value;
    g_hash_table_iter_init(&it, holding_);
    while (g_hash_table_iter_next(&it, nullptr, &value)) {
        auto *t = static_cast<Tracked *>(value);
        items.push_back(t->item);
        t->item = nullptr;
        released.push_back(t);
    }
    g_hash_table_remove_all(holding_);
    for (Tracked *t : released)
        untrack_if_unused(t);
    return items;
}

std::vector<gpointer> RowSet::reset(GtkTreeModel *model)
{
    std::vector<gpointer> items = release_all();
    g_hash_table_remove_all(by_prev_);
    g_hash_table_remove_all(tracked_);
    n_marked_ = 0;
    inverted_ = false;
    forget_positions();
    model_ = model;
    n_rows_ = model != nullptr ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
    return items;
}

bool RowSet::iter_at(int position, GtkTreeIter *iter) const
{
    return model_ != nullptr && position >= 0 && position < n_rows_ &&
           gtk_tree_model_iter_nth_child(model_, iter, nullptr, position);
}

int RowSet::position_of(const GtkTreeIter *iter) const
{
    g_autoptr(GtkTreePath) path = gtk_tree_model_get_path(model_, const_cast<GtkTreeIter *>(iter));
    return path != nullptr ? gtk_tree_path_get_indices(path)[0] : -1;
}

gpointer RowSet::identity_at(int position) const
{
    GtkTreeIter iter;
    if (position < 0)
        return row_begin;
    if (!iter_at(position, &iter))
        return row_end;
    return iter.user_data;
}

void RowSet::neighbours(const GtkTreeIter *iter, gpointer *prev, gpointer *next) const
{
    GtkTreeIter before = *iter, after = *iter;
    *prev = gtk_tree_model_iter_previous(model_, &before) ? before.user_data : row_begin;
    *next = gtk_tree_model_iter_next(model_, &after) ? after.user_data : row_end;
}

RowSet::Tracked *RowSet::tracked_of(gpointer identity) const
{
    return static_cast<Tracked *>(g_hash_table_lookup(tracked_, identity));
}

RowSet::Tracked *RowSet::track(const GtkTreeIter *iter)
{
    if (Tracked *found = tracked_of(iter->user_data))
        return found;
    auto *t = g_new0(Tracked, 1);
    t->iter = *iter;
    neighbours(iter, &t->prev, &t->next);
    g_hash_table_insert(tracked_, iter->user_data, t);
    g_hash_table_insert(by_prev_, t->prev, iter->user_data);
    return t;
}

void RowSet::untrack_if_unused(Tracked *t)
{
    if (t->marked || t->item != nullptr)
        return;
    if (g_hash_table_lookup(by_prev_, t->prev) == t->iter.user_data)
        g_hash_table_remove(by_prev_, t->prev);
    g_hash_table_remove(tracked_, t->iter.user_data); // frees t
}

bool RowSet::selected(const GtkTreeIter *iter) const
{
    Tracked *t = tracked_of(iter->user_data);
    return (t != nullptr && t->marked) != inverted_;
}

bool RowSet::selected_at(int position) const
{
    GtkTreeIter iter;
    return iter_at(position, &iter) && selected(&iter);
}

int RowSet::count() const
{
    return inverted_ ? n_rows_ - n_marked_ : n_marked_;
}

// Returns whether the mark changed.
bool RowSet::mark(const GtkTreeIter *iter, bool marked)
{
    Tracked *t = tracked_of(iter->user_data);
    if ((t != nullptr && t->marked) == marked)
        return false;
    forget_positions();
    if (marked) {
        t = track(iter);
        t->marked = true;
        n_marked_++;
    } else {
        t->marked = false;
        n_marked_--;
        untrack_if_unused(t);
    }
    return true;
}

bool RowSet::set_selected(const GtkTreeIter *iter, bool selected)
{
    return mark(iter, selected != inverted_);
}

// Drops every mark, keeping the held rows tracked.
void RowSet::clear_marks()
{
    if (n_marked_ > 0) {
        GHashTableIter it;
        gpointer value;
        std::vector<Tracked *> unused;
        g_hash_table_iter_init(&it, tracked_);
        while (g_hash_table_iter_next(&it, nullptr, &value)) {
            auto *t = static_cast<Tracked *>(value);
            t->marked = false;
            if (t->item == nullptr)
                unused.push_back(t);
        }
        for (Tracked *t : unused)
            untrack_if_unused(t);
    }
    n_marked_ = 0;
    inverted_ = false;
    forget_positions();
}

bool RowSet::unselect_all()
{
    bool changed = count() > 0;
    clear_marks();
    return changed;
}

bool RowSet::select_all()
{
    if (n_rows_ == 0)
        return false;
    bool changed = count() != n_rows_;
    clear_marks();
    inverted_ = true;
    return changed;
}

// Marks the rows `from` to `to` - 1, walking from one to the next.
void RowSet::mark_rows(int from, int to)
{
    GtkTreeIter iter;
    if (from >= to || !iter_at(from, &iter))
        return;
    for (int i = from; i < to; i++) {
        mark(&iter, true);
        if (!gtk_tree_model_iter_next(model_, &iter))
            break;
    }
}

bool RowSet::select_range(int first, int last)
{
    first = std::max(0, first);
    last = std::min(n_rows_ - 1, last);
    if (first > last)
        return false;
    int length = last - first + 1;
    if (count() == 0 && length > n_rows_ / 2) {
        // Cheaper to mark the rows outside it.
        clear_marks();
        inverted_ = true;
        mark_rows(0, first);
        mark_rows(last + 1, n_rows_);
        return true;
    }
    bool changed = false;
    GtkTreeIter iter;
    if (!iter_at(first, &iter))
        return false;
    for (int i = first; i <= last; i++) {
        changed = set_selected(&iter, true) || changed;
        if (!gtk_tree_model_iter_next(model_, &iter))
            break;
    }
    return changed;
}

bool RowSet::select_positions(std::vector<int> positions)
{
    std::erase_if(positions, [this](int p) { return p < 0 || p >= n_rows_; });
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (positions.empty())
        return false;
    if (count() == 0 && static_cast<int>(positions.size()) > n_rows_ / 2) {
        // Most rows: select every one and mark the few left out.
        clear_marks();
        inverted_ = true;
        int from = 0;
        for (int position : positions) {
            mark_rows(from, position);
            from = position + 1;
        }
        mark_rows(from, n_rows_);
        return true;
    }
    bool changed = false;
    for (int position : positions) {
        GtkTreeIter iter;
        if (iter_at(position, &iter))
            changed = set_selected(&iter, true) || changed;
    }
    return changed;
}

const std::vector<int> &RowSet::marked_positions() const
{
    if (marked_known_)
        return marked_positions_;
    std::vector<int> &positions = marked_positions_;
    positions.clear();
    positions.reserve(static_cast<size_t>(n_marked_));
    GHashTableIter it;
    gpointer value;
    g_hash_table_iter_init(&it, tracked_);
    while (g_hash_table_iter_next(&it, nullptr, &value)) {
        auto *t = static_cast<Tracked *>(value);
        if (t->marked)
            positions.push_back(position_of(&t->iter));
    }
    std::sort(positions.begin(), positions.end());
    marked_known_ = true;
    return positions;
}

// With every row selected, that is a walk over all of them.
std::vector<int> RowSet::selected_positions() const
{
    const std::vector<int> &marked = marked_positions();
    if (!inverted_)
        return marked;
    std::vector<int> selected;
    selected.reserve(static_cast<size_t>(count()));
    size_t next_marked = 0;
    for (int i = 0; i < n_rows_; i++) {
        if (next_marked < marked.size() && marked[next_marked] == i)
            next_marked++;
        else
            selected.push_back(i);
    }
    return selected;
}

// Without listing the whole selection.
int RowSet::nth_selected(int nth) const
{
    if (nth < 0 || nth >= count())
        return -1;
    const std::vector<int> &marked = marked_positions();
    if (!inverted_)
        return marked[static_cast<size_t>(nth)];
    int candidate = nth;
    for (int m : marked) {
        if (m > candidate)
            break;
        candidate++;
    }
    return candidate;
}

RowSet::Selection RowSet::save_selection() const
{
    return Selection{inverted_, marked_positions()};
}

bool RowSet::restore_selection(const Selection &saved)
{
    bool was_empty = count() == 0;
    clear_marks();
    inverted_ = saved.inverted && n_rows_ > 0;
    GtkTreeIter iter;
    for (int position : saved.marked)
        if (iter_at(position, &iter))
            mark(&iter, true);
    return !(was_empty && count() == 0);
}

void RowSet::hold(const GtkTreeIter *iter, gpointer item)
{
    if (item == nullptr) {
        Tracked *t = tracked_of(iter->user_data);
        if (t == nullptr || t->item == nullptr)
            return;
        g_hash_table_remove(holding_, iter->user_data);
        t->item = nullptr;
        untrack_if_unused(t);
        return;
    }
    Tracked *t = track(iter);
    t->item = item;
    t->told_selected = selected(iter);
    g_hash_table_insert(holding_, iter->user_data, t);
}

gpointer RowSet::held(const GtkTreeIter *iter) const
{
    Tracked *t = tracked_of(iter->user_data);
    return t != nullptr ? t->item : nullptr;
}

void RowSet::tell_changes(void (*told)(gpointer item, bool selected, gpointer data), gpointer data)
{
    // Told after the walk: a listener may let go of its item, and so change the table.
    std::vector<std::pair<gpointer, bool>> changes;
    GHashTableIter it;
    gpointer value;
    g_hash_table_iter_init(&it, holding_);
    while (g_hash_table_iter_next(&it, nullptr, &value)) {
        auto *t = static_cast<Tracked *>(value);
        bool now = selected(&t->iter);
        if (now == t->told_selected)
            continue;
        t->told_selected = now;
        changes.emplace_back(t->item, now);
    }
    for (auto [item, now] : changes)
        told(item, now, data);
}

void RowSet::inserted(const GtkTreeIter *iter)
{
    n_rows_++;
    forget_positions();
    if (g_hash_table_size(tracked_) == 0 && !inverted_)
        return;
    gpointer prev = nullptr, next = nullptr;
    neighbours(iter, &prev, &next);
    if (Tracked *before = tracked_of(prev))
        before->next = iter->user_data;
    if (Tracked *after = tracked_of(next)) {
        g_hash_table_remove(by_prev_, after->prev);
        after->prev = iter->user_data;
        g_hash_table_insert(by_prev_, iter->user_data, next);
    }
    // Every row not marked is selected: a new row arrives unselected.
    if (inverted_)
        mark(iter, true);
}

RowSet::Deleted RowSet::deleted(int position)
{
    Deleted result{false, nullptr};
    n_rows_--;
    forget_positions();
    if (g_hash_table_size(tracked_) > 0) {
        gpointer prev = identity_at(position - 1);
        gpointer next = identity_at(position);
        gpointer gone = nullptr;
        if (g_hash_table_lookup_extended(by_prev_, prev, nullptr, &gone)) {
            // The tracked row after `prev` can only be the one deleted: `next` is now there.
            Tracked *t = tracked_of(gone);
            g_hash_table_remove(by_prev_, prev);
            if (t != nullptr) {
                if (t->marked) {
                    n_marked_--;
                    result.selection_changed = !inverted_;
                } else {
                    result.selection_changed = inverted_;
                }
                result.item = t->item;
                g_hash_table_remove(holding_, gone);
                g_hash_table_remove(tracked_, gone);
            }
        } else if (inverted_) {
            result.selection_changed = true; // an unmarked row was a selected one
        }
        if (Tracked *before = tracked_of(prev))
            before->next = next;
        if (Tracked *after = tracked_of(next)) {
            g_hash_table_remove(by_prev_, after->prev);
            after->prev = prev;
            g_hash_table_insert(by_prev_, prev, next);
        }
    } else if (inverted_) {
        result.selection_changed = true;
    }
    if (n_rows_ == 0)
        inverted_ = false;
    return result;
}

void RowSet::reordered()
{
    // Tracked rows keep their identities; only their neighbours are new.
    forget_positions();
    g_hash_table_remove_all(by_prev_);
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, tracked_);
    while (g_hash_table_iter_next(&it, &key, &value)) {
        auto *t = static_cast<Tracked *>(value);
        neighbours(&t->iter, &t->prev, &t->next);
        g_hash_table_insert(by_prev_, t->prev, key);
    }
}
