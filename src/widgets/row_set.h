// Which rows of a flat list model are selected, and which rows something else
// holds on to, kept without a record per row: a view of any size pays for the
// rows it marks, not for the rows it shows.
//
// Rows are known by their iterator's `user_data`, which a model whose
// iterators persist keeps through insertions and re-sorts. A row-deleted
// signal names only a position, and the deleted row's iterator is gone by then:
// each tracked row also remembers the identity of the row before it, and the
// row still alive before the gap tells which tracked row went.
#pragma once

#include <gtk/gtk.h>

#include <vector>

class RowSet {
public:
    RowSet();
    ~RowSet();
    RowSet(const RowSet &) = delete;
    RowSet &operator=(const RowSet &) = delete;

    // Forgets every row, and follows `model` (not a reference; null for none)
    // from its current rows on. Returns what was held, for the holder to let go.
    std::vector<gpointer> reset(GtkTreeModel *model);

    int size() const { return n_rows_; }
    bool iter_at(int position, GtkTreeIter *iter) const;
    int position_of(const GtkTreeIter *iter) const;

    bool selected(const GtkTreeIter *iter) const;
    bool selected_at(int position) const;
    int count() const;
    // Each returns whether the selection changed.
    bool set_selected(const GtkTreeIter *iter, bool selected);
    bool select_all();
    bool unselect_all();
    // Adds the rows `first` to `last` to the selection.
    bool select_range(int first, int last);
    // Adds these positions (any order, repeats and positions outside the model
    // ignored) to the selection.
    bool select_positions(std::vector<int> positions);
    // The selected positions, top down.
    std::vector<int> selected_positions() const;
    // The position of the `nth` selected row, top down; -1 for none.
    int nth_selected(int nth) const;

    // The selection in the set's own terms, to give to another set over the
    // same rows: it costs what the marks cost, so every row selected is free.
    struct Selection {
        bool inverted = false;
        std::vector<int> marked; // top down
    };
    Selection save_selection() const;
    // Replaces the selection; returns whether it changed.
    bool restore_selection(const Selection &saved);

    // Something (an accessible, say) stands for the row; null lets it go.
    // The set keeps no reference.
    void hold(const GtkTreeIter *iter, gpointer item);
    gpointer held(const GtkTreeIter *iter) const;
    // Lets go of every held row, keeping the selection; returns what held them.
    std::vector<gpointer> release_all();
    // Calls `told(item, selected, data)` for each held row whose selected
    // state differs from the last one told of it (or, for a newly held row,
    // from its state when it was held).
    void tell_changes(void (*told)(gpointer item, bool selected, gpointer data), gpointer data);

    // The model's signals, forwarded by the view before it acts on them.
    void inserted(const GtkTreeIter *iter);
    struct Deleted {
        bool selection_changed;
        gpointer item; // what held the deleted row, if anything
    };
    Deleted deleted(int position);
    void reordered();

private:
    struct Tracked;
    Tracked *tracked_of(gpointer identity) const;
    Tracked *track(const GtkTreeIter *iter);
    void untrack_if_unused(Tracked *t);
    void neighbours(const GtkTreeIter *iter, gpointer *prev, gpointer *next) const;
    gpointer identity_at(int position) const;
    bool mark(const GtkTreeIter *iter, bool marked);
    void clear_marks();
    void mark_rows(int from, int to);
    const std::vector<int> &marked_positions() const;
    void forget_positions() { marked_known_ = false; }

    GtkTreeModel *model_ = nullptr;
    int n_rows_ = 0;
    GHashTable *tracked_; // row identity -> Tracked
    GHashTable *by_prev_; // identity of the row before a tracked row -> the tracked row's identity
    GHashTable *holding_; // row identity -> Tracked, for the held rows
    int n_marked_ = 0;
    bool inverted_ = false; // the marked rows are the unselected ones
    // The marked rows' positions, top down, until a row moves or a mark
    // changes: a client listing the selection one by one asks for each.
    mutable std::vector<int> marked_positions_;
    mutable bool marked_known_ = false;
};
