// Which rows are selected and which are held, over a sorted list store as the
// views' model is, with no widget: identity across insertions, deletions and
// re-sorts, the bulk calls, and what a holder is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "widgets/row_set.h"

namespace {

using Names = std::vector<std::string>;

// A sorted store of names and a RowSet that hears its signals as a view does.
struct Rows {
    GtkListStore *store;
    RowSet rows;
    gulong handlers[3];

    explicit Rows(const Names &names)
    {
        store = gtk_list_store_new(1, G_TYPE_STRING);
        gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), 0, GTK_SORT_ASCENDING);
        for (const auto &name : names)
            add(name);
        rows.reset(GTK_TREE_MODEL(store));
        handlers[0] = g_signal_connect(
            store, "row-inserted",
            G_CALLBACK(+[](GtkTreeModel *, GtkTreePath *, GtkTreeIter *iter, gpointer self) {
                static_cast<Rows *>(self)->rows.inserted(iter);
            }),
            this);
        handlers[1] = g_signal_connect(
            store, "row-deleted", G_CALLBACK(+[](GtkTreeModel *, GtkTreePath *path, gpointer self) {
                auto *r = static_cast<Rows *>(self);
                RowSet::Deleted deleted = r->rows.deleted(gtk_tree_path_get_indices(path)[0]);
                if (deleted.item != nullptr)
                    r->gone.emplace_back(static_cast<const char *>(deleted.item));
            }),
            this);
        handlers[2] = g_signal_connect(
            store, "rows-reordered",
            G_CALLBACK(+[](GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer, gpointer self) {
                static_cast<Rows *>(self)->rows.reordered();
            }),
            this);
    }
    ~Rows()
    {
        for (gulong handler : handlers)
            g_signal_handler_disconnect(store, handler);
        rows.reset(nullptr);
        g_object_unref(store);
    }
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;

    Names gone; // the items of held rows that were deleted

    void add(const std::string &name)
    {
        gtk_list_store_insert_with_values(store, nullptr, -1, 0, name.c_str(), -1);
    }
    bool find(const std::string &name, GtkTreeIter *iter)
    {
        auto *model = GTK_TREE_MODEL(store);
        for (gboolean ok = gtk_tree_model_get_iter_first(model, iter); ok;
             ok = gtk_tree_model_iter_next(model, iter)) {
            g_autofree char *row = nullptr;
            gtk_tree_model_get(model, iter, 0, &row, -1);
            if (name == row)
                return true;
        }
        return false;
    }
    void remove(const std::string &name)
    {
        GtkTreeIter iter;
        ASSERT_TRUE(find(name, &iter)) << name;
        gtk_list_store_remove(store, &iter);
    }
    void select(const Names &names)
    {
        for (const auto &name : names) {
            GtkTreeIter iter;
            ASSERT_TRUE(find(name, &iter)) << name;
            rows.set_selected(&iter, true);
        }
    }
    std::string name_at(int position)
    {
        GtkTreeIter iter;
        if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &iter, nullptr, position))
            return "?";
        g_autofree char *name = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, 0, &name, -1);
        return name;
    }
    Names selected()
    {
        Names names;
        for (int position : rows.selected_positions())
            names.push_back(name_at(position));
        return names;
    }
    // Every row asked on its own, against the list of selected positions.
    Names selected_one_by_one()
    {
        Names names;
        for (int i = 0; i < gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr); i++)
            if (rows.selected_at(i))
                names.push_back(name_at(i));
        return names;
    }
};

using Change = std::function<void(Rows &)>;

Change inserting(const char *name)
{
    return [name](Rows &r) { r.add(name); };
}

Change removing(const char *name)
{
    return [name](Rows &r) { r.remove(name); };
}

Change then(Change first, Change second)
{
    return [first, second](Rows &r) {
        first(r);
        second(r);
    };
}

Change reversing = [](Rows &r) {
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(r.store), 0, GTK_SORT_DESCENDING);
};

const Names six{"a", "b", "c", "d", "e", "f"};

TEST(RowSet, SelectionStaysOnItsRows)
{
    const struct {
        const char *what;
        Names selected;
        bool all;
        Change change;
        Names expected;
    } cases[] = {
        {"insert just before a selected row, then delete that row", {"c", "d"}, false,
         then(inserting("b5"), removing("c")), {"d"}},
        {"insert just before the first of two, delete the second", {"c", "d"}, false,
         then(inserting("b5"), removing("d")), {"c"}},
        {"insert just before a selected row, delete the new row", {"c", "d"}, false,
         then(inserting("b5"), removing("b5")), {"c", "d"}},
        {"insert just before a selected row, delete it and the next", {"c", "d"}, false,
         then(inserting("b5"), then(removing("c"), removing("d"))), {}},
        {"insert just after a selected row, then delete that row", {"c", "d"}, false,
         then(inserting("c5"), removing("c")), {"d"}},
        {"insert at the top, then delete the first row", {"a", "b"}, false,
         then(inserting("0"), removing("a")), {"b"}},
        {"delete the row between two selected", {"c", "e"}, false, removing("d"), {"c", "e"}},
        {"delete two selected rows in a row", {"b", "c", "d"}, false,
         then(removing("c"), removing("b")), {"d"}},
        {"re-sort, then insert just before a selected row and delete it", {"c", "d"}, false,
         then(reversing, then(inserting("d5"), removing("d"))), {"c"}},
        {"all, insert just before a row, then delete that row", {}, true,
         then(inserting("b5"), removing("c")), {"a", "b", "d", "e", "f"}},
        {"all, insert, then delete the new row", {}, true, then(inserting("b5"), removing("b5")),
         {"a", "b", "c", "d", "e", "f"}},
        {"all, re-sort, delete", {}, true, then(reversing, removing("a")),
         {"f", "e", "d", "c", "b"}},
    };
    for (const auto &c : cases) {
        Rows r(six);
        if (c.all)
            r.rows.select_all();
        else
            r.select(c.selected);
        // Asked before the change as well: an answer kept from then must not outlive it.
        r.selected();
        c.change(r);
        EXPECT_EQ(r.selected(), c.expected) << c.what;
        EXPECT_EQ(r.selected_one_by_one(), c.expected) << c.what;
        EXPECT_EQ(r.rows.count(), static_cast<int>(c.expected.size())) << c.what;
        for (size_t n = 0; n < c.expected.size(); n++)
            EXPECT_EQ(r.name_at(r.rows.nth_selected(static_cast<int>(n))), c.expected[n])
                << c.what << ": selected row " << n;
    }
}

TEST(RowSet, SelectionHandsOverToAnotherSetOverTheSameRows)
{
    const struct {
        const char *what;
        Change select;
        Names expected;
    } cases[] = {
        {"nothing", [](Rows &) {}, {}},
        {"a few", [](Rows &r) { r.select({"b", "e"}); }, {"b", "e"}},
        {"every row", [](Rows &r) { r.rows.select_all(); }, six},
        {"every row but two",
         [](Rows &r) {
             r.rows.select_all();
             GtkTreeIter iter;
             for (const char *name : {"a", "d"})
                 if (r.find(name, &iter))
                     r.rows.set_selected(&iter, false);
         },
         {"b", "c", "e", "f"}},
        {"a long range", [](Rows &r) { r.rows.select_range(1, 5); }, {"b", "c", "d", "e", "f"}},
    };
    for (const auto &c : cases) {
        Rows from(six);
        c.select(from);
        RowSet::Selection saved = from.rows.save_selection();
        // The set the selection goes to follows the same store.
        from.rows.reset(GTK_TREE_MODEL(from.store));
        EXPECT_EQ(from.rows.count(), 0) << c.what;
        EXPECT_EQ(from.rows.restore_selection(saved), !c.expected.empty()) << c.what;
        EXPECT_EQ(from.selected(), c.expected) << c.what;
        EXPECT_EQ(from.selected_one_by_one(), c.expected) << c.what;
        EXPECT_EQ(from.rows.count(), static_cast<int>(c.expected.size())) << c.what;
        // Restored over a selection, it replaces it.
        from.rows.select_all();
        from.rows.restore_selection(saved);
        EXPECT_EQ(from.selected(), c.expected) << c.what << ", over every row selected";
        from.add("c5");
        EXPECT_EQ(from.selected(), c.expected) << c.what << ", then a row added";
    }
}

TEST(RowSet, BulkSelectionAddsToWhatWasSelected)
{
    // Positions in rows a to f; more than half of them on an empty selection
    // take the other way, marking the rows left out.
    const struct {
        const char *what;
        Names before;
        std::vector<int> positions;
        Names expected;
        bool changed;
    } cases[] = {
        {"a few", {}, {4, 1}, {"b", "e"}, true},
        {"most", {}, {0, 1, 2, 4, 5}, {"a", "b", "c", "e", "f"}, true},
        {"every row", {}, {5, 4, 3, 2, 1, 0}, six, true},
        {"repeats and rows outside", {}, {2, 2, -1, 6, 40, 3, 3, 1, 0}, {"a", "b", "c", "d"}, true},
        {"none", {"c"}, {}, {"c"}, false},
        {"only rows outside", {"c"}, {-3, 6}, {"c"}, false},
        {"rows already selected", {"b", "e"}, {4, 1}, {"b", "e"}, false},
        {"most, added to a selection", {"f"}, {0, 1, 2, 3}, {"a", "b", "c", "d", "f"}, true},
        {"most, the first and last left out", {}, {1, 2, 3, 4}, {"b", "c", "d", "e"}, true},
    };
    for (const auto &c : cases) {
        Rows r(six);
        r.select(c.before);
        EXPECT_EQ(r.rows.select_positions(c.positions), c.changed) << c.what;
        EXPECT_EQ(r.selected(), c.expected) << c.what;
        EXPECT_EQ(r.selected_one_by_one(), c.expected) << c.what;
        EXPECT_EQ(r.rows.count(), static_cast<int>(c.expected.size())) << c.what;
        // A row added later arrives unselected, whichever way the rows were marked.
        r.add("c5");
        EXPECT_EQ(r.selected(), c.expected) << c.what << ", then a row added";
    }
}

TEST(RowSet, RangesAndTheNthSelectedRow)
{
    const struct {
        const char *what;
        Names before;
        int first, last;
        Names expected;
    } cases[] = {
        {"a short range", {}, 1, 2, {"b", "c"}},
        {"a long range", {}, 1, 4, {"b", "c", "d", "e"}},
        {"a long range to the end", {}, 2, 5, {"c", "d", "e", "f"}},
        {"every row", {}, 0, 5, six},
        {"past both ends", {}, -4, 9, six},
        {"a long range beside a selection", {"a"}, 2, 5, {"a", "c", "d", "e", "f"}},
    };
    for (const auto &c : cases) {
        Rows r(six);
        r.select(c.before);
        r.rows.select_range(c.first, c.last);
        EXPECT_EQ(r.selected(), c.expected) << c.what;
        EXPECT_EQ(r.selected_one_by_one(), c.expected) << c.what;
        for (size_t n = 0; n < c.expected.size(); n++)
            EXPECT_EQ(r.name_at(r.rows.nth_selected(static_cast<int>(n))), c.expected[n])
                << c.what << ": selected row " << n;
        EXPECT_EQ(r.rows.nth_selected(static_cast<int>(c.expected.size())), -1) << c.what;
    }
}

// What a holder hears, as (item, selected) pairs, after each change.
using Told = std::vector<std::pair<std::string, bool>>;

Told tell(Rows &r)
{
    Told told;
    r.rows.tell_changes(
        [](gpointer item, bool selected, gpointer out) {
            static_cast<Told *>(out)->emplace_back(static_cast<const char *>(item), selected);
        },
        &told);
    std::sort(told.begin(), told.end());
    return told;
}

TEST(RowSet, HoldersHearOnlyOfTheirRowsThatChanged)
{
    // Items "b", "c" and "e" stand for their rows; "c" is selected when they are made.
    const struct {
        const char *what;
        std::function<void(RowSet &, Rows &)> act;
        Told told;
    } cases[] = {
        {"nothing changes", [](RowSet &, Rows &) {}, {}},
        {"an unheld row is selected", [](RowSet &, Rows &r) { r.select({"d"}); }, {}},
        {"a held row is selected", [](RowSet &, Rows &r) { r.select({"b"}); }, {{"b", true}}},
        {"select all", [](RowSet &rows, Rows &) { rows.select_all(); },
         {{"b", true}, {"e", true}}},
        {"unselect all", [](RowSet &rows, Rows &) { rows.unselect_all(); }, {{"c", false}}},
        {"select all, then unselect all", [](RowSet &rows, Rows &) {
             rows.select_all();
             rows.unselect_all();
         }, {{"c", false}}},
        {"most rows at once", [](RowSet &rows, Rows &) { rows.select_positions({0, 1, 3, 5}); },
         {{"b", true}}},
        {"a held row goes", [](RowSet &, Rows &r) { r.remove("b"); }, {}},
        {"let go of, then selected", [](RowSet &rows, Rows &r) {
             GtkTreeIter iter;
             r.find("b", &iter);
             rows.hold(&iter, nullptr);
             r.select({"b"});
         }, {}},
    };
    for (const auto &c : cases) {
        Rows r(six);
        r.select({"c"});
        static const char *const held[] = {"b", "c", "e"};
        for (const char *name : held) {
            GtkTreeIter iter;
            ASSERT_TRUE(r.find(name, &iter));
            r.rows.hold(&iter, const_cast<char *>(name));
        }
        c.act(r.rows, r);
        EXPECT_EQ(tell(r), c.told) << c.what;
        EXPECT_EQ(tell(r), Told{}) << c.what << ": told twice";
    }
}

TEST(RowSet, HeldRowsFollowTheirRowsAndGoWithThem)
{
    Rows r(six);
    GtkTreeIter iter;
    ASSERT_TRUE(r.find("d", &iter));
    r.rows.hold(&iter, const_cast<char *>("d"));
    r.add("b5");
    r.remove("c");
    reversing(r);
    ASSERT_TRUE(r.find("d", &iter));
    EXPECT_STREQ(static_cast<const char *>(r.rows.held(&iter)), "d");
    EXPECT_EQ(r.rows.position_of(&iter), 2); // f e d b5 b a
    r.remove("e");
    EXPECT_TRUE(r.gone.empty());
    r.remove("d");
    EXPECT_EQ(r.gone, Names{"d"});
    // Holding changes no selection, and letting go of all keeps it.
    r.select({"a"});
    ASSERT_TRUE(r.find("b", &iter));
    r.rows.hold(&iter, const_cast<char *>("b"));
    std::vector<gpointer> released = r.rows.release_all();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_STREQ(static_cast<const char *>(released[0]), "b");
    EXPECT_EQ(r.selected(), Names{"a"});
    EXPECT_EQ(r.rows.held(&iter), nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
