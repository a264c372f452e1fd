// Drag and drop onto the places sidebar: the gap under the pointer, and real
// drags through the X server from the views, from pinned rows and from
// another program.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "widgets/file_grid.h"
#include "browse/listing.h"
#include "browse/views.h"
#include "fixture_views.h"
#include "places/pin_dnd.h"
#include "places/sidebar.h"
#include "places_fixture.h"

namespace {

// Checks which gap between sidebar rows a pointer position stands for, then plays real drags onto
// the sidebar and compares the pins, the pins file and the rows with what was expected. Row boxes
// give the release point in aim_point, and item_point gives the press point. drag() sends the
// pointer events while signal handlers and a SidebarWatch fill an Outcome. Drags::run sets the
// state a DragCase describes and judges that Outcome by the case's End. Order matters throughout:
// set the list, rebuild the sidebar, measure points, then drag, because a rebuild replaces the row
// widgets and moves what lies below them.
GdkRectangle row_box(GtkWidget *row, GtkWidget *in)
{
    GdkRectangle r{0, 0, gtk_widget_get_allocated_width(row), gtk_widget_get_allocated_height(row)};
    gtk_widget_translate_coordinates(row, in, 0, 0, &r.x, &r.y);
    return r;
}

// Integer division rounds down: a row at y 40 with height 25 has its middle at 52. That pixel
// already belongs to the lower half, which the DropIndex test relies on.
int middle(const GdkRectangle &r)
{
    return r.y + r.height / 2;
}

// Setting the list does not redraw the rows, so tests call this before they measure or keep any.
// The assertion returns from this helper alone; the caller goes on with its failure recorded.
void rebuild_sidebar()
{
    places_changed(b.volume_monitor, nullptr, nullptr);
    ASSERT_TRUE(sidebar_laid_out());
}

// With n pins, row 0 is Home, rows 1 to n are the pins and row n + 1 is Trash. The result is the
// place in the pin list where a drop would go, or -1 where there is no gap.
TEST(DropIndex, FollowsTheRowsAsTheyAreLaidOut)
{
    ensure_window();
    TempDir tree;
    // With no pins Trash sits right under Home, so gap 0 is the one gap there is.
    for (size_t n : {0u, 1u, 3u}) {
        std::vector<std::string> list;
        for (size_t i = 0; i < n; i++)
            list.push_back(uri_of(tree / ("p" + std::to_string(i))));
        set_pin_list(list);
        rebuild_sidebar();

        GtkWidget *scroller = sidebar_scroller();
        auto rows = place_rows();
        // Also makes sure the loop over the rows after Trash runs at least once.
        ASSERT_GT(rows.size(), n + 2) << "a row below Trash is needed";
        int x = gtk_widget_get_allocated_width(scroller) / 2;
        std::string label = std::to_string(n) + " pins, y ";

        // Above the middle of row i the gap is i - 1; Trash is row n + 1.
        for (size_t i = 0; i <= n + 1; i++) {
            GdkRectangle r = row_box(rows[i], scroller);
            // With 3 pins, the upper half of row 2 gives 1 and its lower half gives 2. Home's
            // upper half gives -1, since nothing can go above Home.
            int expected = static_cast<int>(i) - 1;
            // The pixel just over the middle and the one on the middle are both tested, so a
            // boundary that is off by one shows up.
            EXPECT_EQ(pin_drop_index(scroller, x, middle(r) - 1), expected) << label << i;
            EXPECT_EQ(pin_drop_index(scroller, x, r.y), expected) << label << i;
            // Trash's lower half has no gap under it. With 3 pins its upper half still gives 3,
            // the end of the list, and from its middle on the answer is -1.
            int below = i == n + 1 ? -1 : static_cast<int>(i);
            EXPECT_EQ(pin_drop_index(scroller, x, middle(r)), below) << label << i;
        }
        GdkRectangle home = row_box(rows[0], scroller);
        EXPECT_EQ(pin_drop_index(scroller, x, home.y - 3), -1) << label << "in the top margin";
        // The rows after Trash are never looked at.
        for (size_t i = n + 2; i < rows.size(); i++) {
            GdkRectangle r = row_box(rows[i], scroller);
            EXPECT_EQ(pin_drop_index(scroller, x, r.y), -1) << label << "row " << i;
            EXPECT_EQ(pin_drop_index(scroller, x, middle(r) - 1), -1) << label << "row " << i;
        }
        GdkRectangle last = row_box(rows.back(), scroller);
        EXPECT_EQ(pin_drop_index(scroller, x, last.y + last.height + 20), -1) << label << "below";
    }
}

// What the sidebar answered during a drag, and how the drag ended.
struct Outcome {
    // Set by drag_begun. Without it, a press that never turned into a drag could not be told from
    // a drag that ended without a signal.
    bool begun = false;
    bool finished = false;  // the destination finished a drop
    bool cancelled = false; // no drop took place
    // What the source's context holds right after the sidebar's handler:
    // its verdict. GTK_DEST_DEFAULT_DROP finishes the drop once more on its
    // own afterwards, as successful, and that is what the source keeps.
    std::vector<bool> verdicts;
    int received = 0; // data delivered to the sidebar
    int motions = 0;  // motion events that reached the sidebar
    // Read while the button is still down. No action means the sidebar refuses a drop at that
    // point.
    GdkDragAction answer = GdkDragAction(0); // the sidebar's status at the release point
    // Holds a reference from the start of the drag until drag() clears it. It stays null for a
    // drag begun by another program, and then no verdict is recorded.
    GdkDragContext *source_context = nullptr;

    // False as well when no data arrived or the drop never finished, so dropped_as(false) is not
    // simply the opposite of dropped_as(true). The first verdict is the one taken when the sidebar
    // first received data.
    bool dropped_as(bool success) const
    {
        return finished && !verdicts.empty() && verdicts.front() == success;
    }
};

// Records the sidebar's side of any drag, from this program or another.
struct SidebarWatch {
    GdkDragContext *context = nullptr;
    int motions = 0;
    GdkPoint last{-1, -1}; // where the last motion was, in the sidebar
    int leaves = 0;        // every drag that entered ends with one, dropped or not
    int drops = 0;
    guint motion_signal = g_signal_lookup("drag-motion", GTK_TYPE_WIDGET);
    guint leave_signal = g_signal_lookup("drag-leave", GTK_TYPE_WIDGET);
    guint drop_signal = g_signal_lookup("drag-drop", GTK_TYPE_WIDGET);
    gulong motion_hook = 0, leave_hook = 0, drop_hook = 0;

    SidebarWatch()
    {
        motion_hook = g_signal_add_emission_hook(
            motion_signal, 0,
            [](GSignalInvocationHint *, guint, const GValue *values, gpointer data) -> gboolean {
                auto *watch = static_cast<SidebarWatch *>(data);
                if (g_value_get_object(&values[0]) == sidebar_scroller()) {
                    watch->motions++;
                    watch->last = {g_value_get_int(&values[2]), g_value_get_int(&values[3])};
                    g_set_object(&watch->context,
                                 GDK_DRAG_CONTEXT(g_value_get_object(&values[1])));
                }
                return TRUE;
            },
            this, nullptr);
        auto count = [](GSignalInvocationHint *, guint, const GValue *values,
                        gpointer counter) -> gboolean {
            if (g_value_get_object(&values[0]) == sidebar_scroller())
                ++*static_cast<int *>(counter);
            return TRUE;
        };
        leave_hook = g_signal_add_emission_hook(leave_signal, 0, count, &leaves, nullptr);
        drop_hook = g_signal_add_emission_hook(drop_signal, 0, count, &drops, nullptr);
    }
    ~SidebarWatch()
    {
        g_signal_remove_emission_hook(motion_signal, motion_hook);
        g_signal_remove_emission_hook(leave_signal, leave_hook);
        g_signal_remove_emission_hook(drop_signal, drop_hook);
        g_clear_object(&context);
    }

    // Waits until the sidebar has had the drag's motion to `at`, on the screen.
    bool reached(GdkPoint at) const
    {
        GdkPoint origin = screen_point(sidebar_scroller(), 0, 0);
        GdkPoint want{at.x - origin.x, at.y - origin.y};
        return pump_until([&] { return last.x == want.x && last.y == want.y; }, 5000);
    }
    SidebarWatch(const SidebarWatch &) = delete;
    SidebarWatch &operator=(const SidebarWatch &) = delete;

    // What the sidebar's drag-motion handler reported last.
    GdkDragAction answer() const
    {
        // Gives no action both for a refusal and when no motion came, so check the motion count
        // before reading a zero as a refusal.
        return context != nullptr ? gdk_drag_context_get_selected_action(context)
                                  : GdkDragAction(0);
    }
};

// The drag context exists only from this signal on, so its two ending signals are connected here.
// They carry the address of the Outcome, and drag() disconnects them before it returns.
void drag_begun(GtkWidget *, GdkDragContext *context, gpointer data)
{
    auto *o = static_cast<Outcome *>(data);
    o->begun = true;
    g_set_object(&o->source_context, context);
    // The plus sign turns the lambda into a plain function pointer, which the G_CALLBACK cast
    // needs.
    g_signal_connect(context, "dnd-finished", G_CALLBACK(+[](GdkDragContext *, gpointer d) {
                         static_cast<Outcome *>(d)->finished = true;
                     }),
                     o);
    g_signal_connect(context, "cancel",
                     G_CALLBACK(+[](GdkDragContext *, GdkDragCancelReason, gpointer d) {
                         static_cast<Outcome *>(d)->cancelled = true;
                     }),
                     o);
}

// Connected after the sidebar's own handler, so it runs right after it.
void data_received(GtkWidget *, GdkDragContext *, int, int, GtkSelectionData *, guint, guint,
                   gpointer data)
{
    auto *o = static_cast<Outcome *>(data);
    o->received++;
    // In a drag from another program there is no source context here, so only the count of
    // deliveries grows.
    if (o->source_context != nullptr)
        o->verdicts.push_back(gdk_drag_drop_succeeded(o->source_context) != FALSE);
}

// Presses the first button at `from`, moves to `to` and releases there, all
// as real pointer events through the X server. `pressed` runs right after
// the press, before the drag starts. `onto_sidebar` tells whether `to` lies
// on the sidebar, which then has the drag's last motion there.
Outcome drag(
    GtkWidget *source, GdkPoint from, GdkPoint to, bool onto_sidebar = true,
    const std::function<void()> &pressed = [] {})
{
    Outcome outcome;
    SidebarWatch watch;
    // A drop may destroy a pinned row that is the source: keep it until the end.
    g_autoptr(GtkWidget) held = GTK_WIDGET(g_object_ref(source));
    gulong begun = g_signal_connect(source, "drag-begin", G_CALLBACK(drag_begun), &outcome);
    GtkWidget *scroller = sidebar_scroller();
    gulong received =
        g_signal_connect(scroller, "drag-data-received", G_CALLBACK(data_received), &outcome);

    pointer_to(from);
    xdotool({"mousedown", "1"});
    sync_display();
    pressed();
    GdkPoint start{from.x + 24, from.y + 12};
    for (int step = 1; step <= 4; step++)
        pointer_to({from.x + step * 6, from.y + step * 3});
    for (int step = 1; step <= 6; step++)
        pointer_to({start.x + (to.x - start.x) * step / 6, start.y + (to.y - start.y) * step / 6});
    // The answer read is the one for `to`, not for a row passed on the way.
    if (onto_sidebar)
        EXPECT_TRUE(watch.reached(to)) << "the drag's last motion did not reach the sidebar";
    else
        EXPECT_TRUE(pump_until([&] { return watch.leaves > 0; }, 5000))
            << "the drag did not leave the sidebar";
    outcome.motions = watch.motions;
    outcome.answer = watch.answer();
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(pump_until([&] { return outcome.finished || outcome.cancelled; }, 5000))
        << "the drag did not end";

    g_signal_handler_disconnect(scroller, received);
    // A destroyed row has dropped its handlers already.
    if (g_signal_handler_is_connected(source, begun))
        g_signal_handler_disconnect(source, begun);
    if (outcome.source_context != nullptr) {
        g_signal_handlers_disconnect_by_data(outcome.source_context, &outcome);
        g_clear_object(&outcome.source_context);
    }
    return outcome;
}

// Where the pointer is released, in the sidebar.
struct Aim {
    // GAP and ROW use the index; UPPER_HOME and GRID ignore it. GRID is the one kind that lies
    // outside the sidebar.
    enum Kind { GAP, UPPER_HOME, ROW, GRID } kind;
    int index; // the gap, or the row
};

// Measures the rows as they are now, so call it after the last rebuild. An index without a row
// throws from at() rather than reading past the end.
GdkPoint aim_point(Aim aim)
{
    auto *box = GTK_WIDGET(b.places_box);
    auto rows = place_rows();
    int x = 30;
    switch (aim.kind) {
    case Aim::GAP: {
        // Halfway between the middles of the rows around the gap.
        int above = middle(row_box(rows.at(aim.index), box));
        // Gap i lies between rows i and i + 1, since Home is row 0. With middles at 50 and 80 the
        // pointer is released at 65.
        int below = middle(row_box(rows.at(aim.index + 1), box));
        return screen_point(box, x, (above + below) / 2);
    }
    case Aim::UPPER_HOME:
        // Three pixels below Home's top edge is still its upper half, where the drop index is -1.
        return screen_point(box, x, row_box(rows.at(0), box).y + 3);
    case Aim::ROW:
        return screen_point(box, x, middle(row_box(rows.at(aim.index), box)));
    case Aim::GRID:
        break;
    }
    auto *grid = GTK_WIDGET(b.grid_view);
    return screen_point(grid, gtk_widget_get_allocated_width(grid) - 20,
                        gtk_widget_get_allocated_height(grid) - 20);
}

// A name that is not listed records a failure and gives the number of names, one past the last
// item.
int item_index(const std::string &name)
{
    auto names = listed_names();
    auto found = std::find(names.begin(), names.end(), name);
    EXPECT_NE(found, names.end()) << name;
    return static_cast<int>(found - names.begin());
}

GdkPoint item_point(const std::string &name)
{
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(item_index(name), -1);
    if (gtk_stack_get_visible_child_name(b.view_stack) == std::string("list")) {
        GdkRectangle cell{};
        file_grid_get_item_rect(b.list_view, path, &cell);
        return screen_point(GTK_WIDGET(b.list_view), cell.x + 30, cell.y + cell.height / 2);
    }
    GdkRectangle cell{};
    file_grid_get_item_rect(b.grid_view, path, &cell);
    return screen_point(GTK_WIDGET(b.grid_view), cell.x + cell.width / 2,
                        cell.y + cell.height / 3);
}

// Selects exactly `names` in the visible view.
void select_items(const std::vector<std::string> &names)
{
    bool list = gtk_stack_get_visible_child_name(b.view_stack) == std::string("list");
    FileGrid *view = list ? b.list_view : b.grid_view;
    file_grid_unselect_all(view);
    for (const auto &name : names) {
        g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(item_index(name), -1);
        file_grid_select_path(view, path);
    }
}

void show_view(const char *mode)
{
    GtkWidget *item = g_object_ref_sink(gtk_check_menu_item_new());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
    change_view(GTK_CHECK_MENU_ITEM(item), const_cast<char *>(mode));
    g_object_unref(item);
    // Laid out and on screen, so that its items have the places they are pressed at.
    ASSERT_TRUE(wait_frame(shown_widget()));
}

// Chooses which signals, pins file and rows Drags::run expects.
enum class End {
    PINNED,      // dropped and finished as successful
    FAILED_DROP, // dropped, finished as failed, nothing saved
    REFUSED,     // the sidebar said no: no drop at all
};

struct DragCase {
    const char *name;
    std::vector<std::string> before; // pinned folders, by name in the tree
    // The first name is the item the pointer presses; the others join the selection after the
    // press.
    std::vector<std::string> items;  // selected in the view; empty: drag pinned row `row`
    // Counted in sidebar rows, so 1 is the first pin. Not used when `items` has names.
    int row;
    Aim aim;
    End end;
    // The whole list expected afterwards, whatever the end. For a refused or failed drop it equals
    // `before`.
    std::vector<std::string> after;
};

class Drags : public testing::Test {
protected:
    TempDir tree{"drag"};

    void SetUp() override
    {
        ensure_window();
        // Drags follow each other sooner than a user's could, often pressing where
        // the last one did: none of those presses is the second of a double click.
        g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 0, nullptr);
        for (const char *folder : {"p1", "p2", "p3", "new"})
            tree.folder(folder);
        tree.link("link", "new");
        tree.file("note.txt", "x");
        tree.link("note-link", "note.txt");
        ASSERT_TRUE(load_and_wait(tree.path, 7));
    }
    void TearDown() override
    {
        show_view("grid");
        close_error_dialogs();
        // Leave the temporary tree before it goes.
        BackHome back_home;
    }

    std::vector<std::string> uris(const std::vector<std::string> &names) const
    {
        std::vector<std::string> list;
        for (const auto &name : names)
            list.push_back(uri_of(tree / name));
        return list;
    }

    void run(const DragCase &c)
    {
        SCOPED_TRACE(c.name);
        set_pin_list(uris(c.before));
        write_pin_file("stale\n");
        rebuild_sidebar();
        auto rows = place_rows();

        GtkWidget *source = nullptr;
        GdkPoint from{};
        if (c.items.empty()) {
            source = main_button(rows.at(c.row));
            from = screen_point(source, 20, gtk_widget_get_allocated_height(source) / 2);
        } else {
            source = gtk_stack_get_visible_child_name(b.view_stack) == std::string("list")
                         ? GTK_WIDGET(b.list_view)
                         : GTK_WIDGET(b.grid_view);
            from = item_point(c.items.front());
        }
        // A plain press selects the pressed item alone; the rest joins before the drag starts.
        Outcome o = drag(source, from, aim_point(c.aim), c.aim.kind != Aim::GRID, [&] {
            if (!c.items.empty())
                select_items(c.items);
        });
        ASSERT_TRUE(o.begun);
        if (c.aim.kind != Aim::GRID) {
            EXPECT_GT(o.motions, 0);
            EXPECT_EQ(o.answer, c.end == End::REFUSED ? GdkDragAction(0) : GDK_ACTION_COPY);
        }
        switch (c.end) {
        case End::PINNED:
            EXPECT_TRUE(o.dropped_as(true));
            EXPECT_EQ(o.received, 1);
            EXPECT_EQ(pin_file(), lines(uris(c.after)));
            EXPECT_NE(place_rows().at(0), rows.at(0)) << "the sidebar was not rebuilt";
            break;
        case End::FAILED_DROP:
            EXPECT_TRUE(o.dropped_as(false));
            EXPECT_EQ(o.received, 1);
            EXPECT_EQ(pin_file(), "stale\n");
            EXPECT_EQ(place_rows(), rows);
            break;
        case End::REFUSED:
            EXPECT_TRUE(o.cancelled);
            EXPECT_FALSE(o.finished);
            EXPECT_EQ(o.received, 0);
            EXPECT_EQ(pin_file(), "stale\n");
            EXPECT_EQ(place_rows(), rows);
            break;
        }
        EXPECT_EQ(pins(), uris(c.after));
        EXPECT_TRUE(error_texts().empty());
    }
};

// Run from both views. With pins p1 and p2 the rows are Home, p1, p2, Trash and then the rest: gap
// 1 lies between rows 1 and 2, and row 4 is the first below Trash. Where the drop index is -1, a
// folder from a view goes to the end of the list.
const DragCase view_cases[] = {
    {"a folder into the gap after the first pin", {"p1", "p2"}, {"new"}, 0, {Aim::GAP, 1},
     End::PINNED, {"p1", "new", "p2"}},
    {"a folder before every pin", {"p1"}, {"new"}, 0, {Aim::GAP, 0}, End::PINNED, {"new", "p1"}},
    {"a folder on the rows below Trash goes to the end", {"p1", "p2"}, {"new"}, 0, {Aim::ROW, 4},
     End::PINNED, {"p1", "p2", "new"}},
    {"a folder on the upper half of Home goes to the end", {"p1"}, {"new"}, 0,
     {Aim::UPPER_HOME, 0}, End::PINNED, {"p1", "new"}},
    {"a folder on Trash's lower half goes to the end", {}, {"new"}, 0, {Aim::ROW, 1}, End::PINNED,
     {"new"}},
    {"a pinned folder moves instead of doubling", {"p1", "p2", "p3"}, {"p3"}, 0, {Aim::GAP, 0},
     End::PINNED, {"p3", "p1", "p2"}},
    {"a link to a folder, under its own name", {"p1"}, {"link"}, 0, {Aim::GAP, 1}, End::PINNED,
     {"p1", "link"}},
    {"a file", {"p1"}, {"note.txt"}, 0, {Aim::GAP, 0}, End::FAILED_DROP, {"p1"}},
    {"a link to a file", {"p1"}, {"note-link"}, 0, {Aim::GAP, 1}, End::FAILED_DROP, {"p1"}},
    {"no folder in the selection", {"p1"}, {"note-link", "note.txt"}, 0, {Aim::GAP, 0},
     End::FAILED_DROP, {"p1"}},
};

// The list gives its selection in model order.
const DragCase list_cases[] = {
    {"folders and links to folders, never files", {"p1"}, {"link", "new", "note-link", "note.txt"},
     0, {Aim::GAP, 1}, End::PINNED, {"p1", "link", "new"}},
    {"a pinned folder among others", {"p1", "p2", "new"}, {"new", "p2"}, 0, {Aim::GAP, 0},
     End::PINNED, {"new", "p2", "p1"}},
};

TEST_F(Drags, FromTheGrid)
{
    for (const auto &c : view_cases)
        run(c);
}

TEST_F(Drags, SeveralFoldersFromTheGridInTheOrderOfTheSelection)
{
    set_pin_list(uris({"p1"}));
    rebuild_sidebar();
    std::vector<std::string> order;
    Outcome o =
        drag(GTK_WIDGET(b.grid_view), item_point("link"), aim_point({Aim::GAP, 1}), true, [&] {
            select_items({"link", "new", "note-link", "note.txt"});
            g_autoptr(GPtrArray) files = selection();
            for (guint i = 0; i < files->len; i++) {
                g_autofree char *name = g_file_get_basename(G_FILE(g_ptr_array_index(files, i)));
                if (name == std::string("link") || name == std::string("new"))
                    order.emplace_back(name);
            }
        });
    ASSERT_EQ(order.size(), 2u);
    EXPECT_TRUE(o.dropped_as(true));
    EXPECT_EQ(pins(), uris({"p1", order[0], order[1]}));
}

TEST_F(Drags, FromTheList)
{
    show_view("list");
    for (const auto &c : view_cases)
        run(c);
    for (const auto &c : list_cases)
        run(c);
}

// The gap is counted before the dragged pin leaves its place: p1 at gap 3 of p1, p2, p3 gives p2,
// p3, p1. The gaps right above and below a pin leave the order alone but still save. Where the
// drop index is -1 a pinned row is refused, unlike a folder from a view.
const DragCase pinned_cases[] = {
    {"the first pin to the gap after the last", {"p1", "p2", "p3"}, {}, 1, {Aim::GAP, 3},
     End::PINNED, {"p2", "p3", "p1"}},
    {"the last pin to the front", {"p1", "p2", "p3"}, {}, 3, {Aim::GAP, 0}, End::PINNED,
     {"p3", "p1", "p2"}},
    {"a pin onto the gap above it", {"p1", "p2", "p3"}, {}, 2, {Aim::GAP, 1}, End::PINNED,
     {"p1", "p2", "p3"}},
    {"a pin onto the gap below it", {"p1", "p2", "p3"}, {}, 2, {Aim::GAP, 2}, End::PINNED,
     {"p1", "p2", "p3"}},
    {"a pin on the upper half of Home", {"p1", "p2"}, {}, 2, {Aim::UPPER_HOME, 0}, End::REFUSED,
     {"p1", "p2"}},
    {"a pin on the rows below Trash", {"p1", "p2"}, {}, 1, {Aim::ROW, 4}, End::REFUSED,
     {"p1", "p2"}},
    {"a pin released outside the sidebar", {"p1", "p2"}, {}, 1, {Aim::GRID, 0}, End::REFUSED,
     {"p1", "p2"}},
};

TEST_F(Drags, PinnedRows)
{
    for (const auto &c : pinned_cases)
        run(c);
}

// Among thousands of pins, scrolled far down where the rows were made as they
// came into view, a pin dragged one gap down moves there, and the sidebar
// shows the new order.
TEST_F(Drags, APinFarDownAmongThousandsMoves)
{
    constexpr guint count = 3000, moved = 2000;
    std::vector<std::string> list;
    for (guint i = 0; i < count; i++)
        list.push_back("file:///pins/" + std::to_string(i));
    set_pin_list(list);
    write_pin_file("stale\n");
    rebuild_sidebar();
    // Scrolled there by the focus, then on until the pin is near the top.
    focus_sidebar_row(moved + 1);
    ASSERT_TRUE(wait_frame(GTK_WIDGET(b.places_box)));
    GtkAdjustment *scroll =
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(sidebar_scroller()));
    gtk_adjustment_set_value(scroll, gtk_adjustment_get_value(scroll) + 200);
    ASSERT_TRUE(wait_frame(GTK_WIDGET(b.places_box)));
    auto *box = GTK_WIDGET(b.places_box);
    GtkWidget *source = main_button(sidebar_row(moved + 1));
    ASSERT_EQ(describe(sidebar_row(moved + 1)).label, std::to_string(moved));
    // The gap between the two pins below it.
    int below = middle(row_box(sidebar_row(moved + 2), box));
    int after = middle(row_box(sidebar_row(moved + 3), box));
    GdkPoint from = screen_point(source, 20, gtk_widget_get_allocated_height(source) / 2);
    GdkPoint to = screen_point(box, 30, (below + after) / 2);
    Outcome o = drag(source, from, to);
    EXPECT_TRUE(o.dropped_as(true));
    std::vector<std::string> expected = list;
    std::rotate(expected.begin() + moved, expected.begin() + moved + 1,
                expected.begin() + moved + 2);
    EXPECT_TRUE(pins() == expected) << "the pins are not in the order dragged to";
    EXPECT_TRUE(pin_file() == lines(expected)) << "the file does not hold the order dragged to";
    for (guint row : {moved, moved + 1, moved + 2})
        EXPECT_EQ(describe(sidebar_row(row + 1)).label, std::to_string(row == moved ? moved + 1
                                                                       : row == moved + 1 ? moved
                                                                                          : row));
    set_pin_list({});
    rebuild_sidebar();
}

TEST_F(Drags, TheHomeFolderAddsNothingButTheDropSucceeds)
{
    set_pin_list(uris({"p1"}));
    write_pin_file("stale\n");
    rebuild_sidebar();
    // The home folder can be dragged only from a listing of its parent, so that is loaded in place
    // of the test tree.
    g_autofree char *parent = g_path_get_dirname(g_get_home_dir());
    ASSERT_TRUE(load_until_listed(parent, "home"));
    select_items({"home"});

    Outcome o = drag(GTK_WIDGET(b.grid_view), item_point("home"), aim_point({Aim::GAP, 0}));
    EXPECT_TRUE(o.dropped_as(true));
    EXPECT_EQ(pins(), uris({"p1"}));
    // The list stays as it was, yet the stale text is replaced: the save runs although nothing was
    // added.
    EXPECT_EQ(pin_file(), lines(uris({"p1"})));
}

TEST_F(Drags, EntriesInTheTrashAreNeverOffered)
{
    std::string folder = std::string(g_get_home_dir()) + "/binned";
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0755), 0);
    g_autoptr(GFile) binned = g_file_new_for_path(folder.c_str());
    ASSERT_TRUE(g_file_trash(binned, nullptr, nullptr));
    set_pin_list({});
    write_pin_file("stale\n");
    rebuild_sidebar();
    g_autoptr(GFile) trash = g_file_new_for_uri("trash:///");
    load(trash, TRUE);
    ASSERT_TRUE(wait_rows(1)) << "the trash cannot be listed here";
    // Taken from the listing, since the trash may give an entry another name than the folder had.
    std::string name = listed_names().at(0);
    select_items({name});

    Outcome o = drag(GTK_WIDGET(b.grid_view), item_point(name), aim_point({Aim::GAP, 0}));
    // The drag itself starts and the drop takes place; it is the drop that ends as failed, with no
    // pin and no save.
    EXPECT_TRUE(o.dropped_as(false));
    EXPECT_TRUE(pins().empty());
    EXPECT_EQ(pin_file(), "stale\n");
}

TEST_F(Drags, AFailedSaveFinishesTheDropAsFailed)
{
    set_pin_list(uris({"p1", "p2"}));
    rebuild_sidebar();
    auto rows = place_rows();
    select_items({"new"});
    Outcome o;
    {
        // Saving fails while this object lives. The block ends it right after the drag, before the
        // results are checked.
        BrokenConfig broken;
        o = drag(GTK_WIDGET(b.grid_view), item_point("new"), aim_point({Aim::GAP, 1}));
    }
    EXPECT_TRUE(o.dropped_as(false));
    EXPECT_EQ(pins(), uris({"p1", "p2"}));
    EXPECT_EQ(place_rows(), rows) << "the sidebar was rebuilt";
    auto texts = error_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(config_dir() + "/pins"), std::string::npos) << texts[0];
}

// Whether the screen shows more than one colour in the square of `half`
// pixels around `at`: something is drawn there.
bool drawn_around(GdkPoint at, int half)
{
    g_autoptr(GdkPixbuf) shot = gdk_pixbuf_get_from_window(
        gdk_get_default_root_window(), at.x - half, at.y - half, 2 * half, 2 * half);
    if (shot == nullptr)
        return false;
    int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar *pixels = gdk_pixbuf_read_pixels(shot);
    for (int y = 0; y < gdk_pixbuf_get_height(shot); y++)
        for (int x = 0; x < gdk_pixbuf_get_width(shot); x++)
            if (memcmp(pixels, pixels + y * stride + x * channels, 3) != 0)
                return true;
    return false;
}

// Another program: the browser itself, started as its own process.
struct OtherBrowser {
    // Stays 0 when the variable is not set or the start fails; the destructor then has nothing to
    // stop.
    GPid pid = 0;
    std::string window;

    explicit OtherBrowser(const std::string &folder)
    {
        const char *binary = g_getenv("KORVANE_BINARY");
        if (binary == nullptr)
            return;
        char *argv[] = {const_cast<char *>(binary), const_cast<char *>(folder.c_str()), nullptr};
        // The child is not reaped by GLib, so its pid stays valid until the destructor waits for
        // it.
        if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                           &pid, nullptr))
            pid = 0;
    }
    // Waits without a time limit until the process has ended, so no window of it is left over for
    // the next test.
    ~OtherBrowser()
    {
        if (pid != 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            g_spawn_close_pid(pid);
        }
    }
    // Two objects with one pid would both signal it and wait for it.
    OtherBrowser(const OtherBrowser &) = delete;
    OtherBrowser &operator=(const OtherBrowser &) = delete;

    // Waits for its window and moves it beside ours.
    bool place(int x, int y)
    {
        std::string out;
        if (!xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(pid)}, &out))
            return false;
        g_auto(GStrv) ids = g_strsplit(g_strstrip(out.data()), "\n", -1);
        // Splitting an empty string gives an empty vector, so this covers a search that printed
        // nothing.
        if (ids[0] == nullptr)
            return false;
        window = ids[0];
        xdotool({"windowmove", window, std::to_string(x), std::to_string(y)});
        return true;
    }
};

TEST_F(Drags, AFolderFromAnotherProgramIsRefused)
{
    TempDir shared("shared");
    shared.folder("offered");
    BackHome back_home;
    set_pin_list(uris({"p1"}));
    write_pin_file("stale\n");
    rebuild_sidebar();
    // The same folder here tells where its item lies in the other window.
    ASSERT_TRUE(load_and_wait(shared.path, 1));
    g_autoptr(GtkTreePath) first = gtk_tree_path_new_first();
    GdkRectangle cell{};
    ASSERT_TRUE(file_grid_get_item_rect(b.grid_view, first, &cell));
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(b.grid_view), GTK_WIDGET(b.window),
                                     cell.x + cell.width / 2, cell.y + cell.height / 3, &x, &y);

    OtherBrowser other(shared.path);
    ASSERT_NE(other.pid, 0) << "KORVANE_BINARY does not start";
    ASSERT_TRUE(other.place(640, 0));
    GdkPoint from{640 + x, y};

    // Its listing arrives on its own time: the press must find the item drawn.
    EXPECT_TRUE(pump_until([&] { return drawn_around(from, 6); }, 10000))
        << "the other program does not show its item";

    // Its drag's messages come through the X server on its own time too.
    Outcome o;
    SidebarWatch watch;
    GdkPoint to = aim_point({Aim::GAP, 0});
    bool reached = false;
    for (int attempt = 0; attempt < 5 && !reached; attempt++) {
        pointer_to(from);
        xdotool({"mousedown", "1"});
        for (int step = 1; step <= 4; step++)
            pointer_to({from.x - step * 6, from.y + step * 3});
        for (int step = 1; step <= 6; step++)
            pointer_to({from.x - 24 + (to.x - from.x + 24) * step / 6,
                        from.y + 12 + (to.y - from.y - 12) * step / 6});
        reached = watch.reached(to);
        o.answer = watch.answer();
        int leaves = watch.leaves;
        gulong received = g_signal_connect(sidebar_scroller(), "drag-data-received",
                                           G_CALLBACK(data_received), &o);
        xdotool({"mouseup", "1"});
        // A drag that reached the sidebar leaves it, dropped or not; a drop's
        // data comes after the drop.
        if (watch.motions > 0) {
            EXPECT_TRUE(pump_until([&] { return watch.leaves > leaves; }, 5000))
                << "the other program's drag did not end";
            if (watch.drops > 0)
                pump_until([&] { return o.received > 0; }, 5000);
        }
        g_signal_handler_disconnect(sidebar_scroller(), received);
    }
    ASSERT_TRUE(reached) << "the other program's drag never reached the sidebar";
    EXPECT_EQ(o.answer, GdkDragAction(0));
    EXPECT_EQ(o.received, 0);
    EXPECT_EQ(pins(), uris({"p1"}));
    EXPECT_EQ(pin_file(), "stale\n");
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
