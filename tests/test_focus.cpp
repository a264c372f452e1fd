// Where the keyboard focus, the cursor and the selection land after each
// command: the history moves, rename and new folder, paste, the trash, the
// sidebar's pins and media, a cancelled dialog, and a typed location. Driven
// by real input through the X server, in both views.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "browse/listing.h"
#include "browse/views.h"
#include "ops/commands.h"
#include "widgets/file_grid.h"
#include "fixture.h"
#include "fixture_input.h"
#include "fixture_menus.h"
#include "fixture_views.h"
#include "places_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Gives `window` the input focus of the display, as a window manager would
// when it is clicked or when the dialog above it closes.
bool activate(GtkWidget *window)
{
    gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
    return pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window)); }, 5000);
}

// What holds the main window's focus, as a reader of the test would name it.
std::string focus_name()
{
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(b.window));
    if (focus == nullptr)
        return "nothing";
    if (focus == shown_widget())
        return "view";
    if (focus == GTK_WIDGET(b.location_entry))
        return "entry";
    if (gtk_widget_is_ancestor(focus, GTK_WIDGET(b.places_box))) {
        for (GtkWidget *row : place_rows())
            if (focus == main_button(row))
                return "place " + describe(row).label;
        return "sidebar";
    }
    const char *name = atk_object_get_name(gtk_widget_get_accessible(focus));
    return std::string(G_OBJECT_TYPE_NAME(focus)) + " " + (name != nullptr ? name : "");
}

std::string cursor_name()
{
    g_autoptr(GtkTreePath) cursor = file_grid_get_cursor(FILE_GRID(shown_widget()));
    if (cursor == nullptr)
        return "";
    auto names = listed_names();
    int row = gtk_tree_path_get_indices(cursor)[0];
    return row < static_cast<int>(names.size()) ? names[row] : "";
}

// The name a screen reader was last told has the focus, in the view shown.
struct Announced {
    AtkObject *accessible = gtk_widget_get_accessible(shown_widget());
    std::string last;
    gulong handler = g_signal_connect(accessible, "active-descendant-changed",
                                      G_CALLBACK(+[](AtkObject *, gpointer child, gpointer self) {
                                          const char *name = atk_object_get_name(ATK_OBJECT(child));
                                          static_cast<Announced *>(self)->last = name ? name : "";
                                      }),
                                      this);
    Announced() = default;
    ~Announced() { g_signal_handler_disconnect(accessible, handler); }
    Announced(const Announced &) = delete;
    Announced &operator=(const Announced &) = delete;
};

// Waits until whatever the last command set going has ended: its dialogs gone,
// the listing it started settled, and the selection that waits for it made.
bool settled()
{
    bool done = pump_until(
        [] {
            g_autoptr(GList) toplevels = gtk_window_list_toplevels();
            for (GList *l = toplevels; l != nullptr; l = l->next)
                if (GTK_IS_DIALOG(l->data) && !GTK_IS_MESSAGE_DIALOG(l->data) &&
                    gtk_widget_get_visible(GTK_WIDGET(l->data)))
                    return false;
            return listing_settled();
        },
        30000);
    return pump_pending() && done;
}

// Opens `path` as a history entry and waits until its listing has ended.
bool visit(const std::string &path)
{
    g_autoptr(GFile) folder = g_file_new_for_path(path.c_str());
    ListingWatch watch;
    load(folder, TRUE);
    return watch.wait();
}

bool key(const std::string &keys)
{
    bool sent = xdotool({"key", "--clearmodifiers", keys});
    sync_display();
    return sent;
}

// Answers the next dialog that opens with real keys: it gets the display's
// input focus once mapped, as from a window manager, and `keys` go to it
// once it is active. Works inside the dialog's own modal loop.
struct DialogKeys {
    std::vector<std::vector<std::string>> keys;
    GtkWidget *dialog = nullptr;
    bool answered = false;
    gulong hook = 0;
    guint signal = g_signal_lookup("map-event", GTK_TYPE_WIDGET);

    explicit DialogKeys(std::vector<std::vector<std::string>> sequence) : keys(std::move(sequence))
    {
        hook = g_signal_add_emission_hook(signal, 0, mapped, this, nullptr);
    }
    ~DialogKeys()
    {
        g_signal_remove_emission_hook(signal, hook);
        if (dialog != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer *>(&dialog));
    }
    DialogKeys(const DialogKeys &) = delete;
    DialogKeys &operator=(const DialogKeys &) = delete;

    static gboolean mapped(GSignalInvocationHint *, guint, const GValue *values, gpointer data)
    {
        auto *self = static_cast<DialogKeys *>(data);
        auto *widget = GTK_WIDGET(g_value_get_object(&values[0]));
        if (self->dialog != nullptr || !GTK_IS_DIALOG(widget) || GTK_IS_MESSAGE_DIALOG(widget))
            return TRUE;
        self->dialog = widget;
        g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer *>(&self->dialog));
        g_signal_connect(widget, "notify::is-active", G_CALLBACK(active), self);
        gdk_window_focus(gtk_widget_get_window(widget), GDK_CURRENT_TIME);
        return TRUE;
    }

    static void active(GtkWindow *window, GParamSpec *, gpointer data)
    {
        auto *self = static_cast<DialogKeys *>(data);
        if (!gtk_window_is_active(window) || self->answered)
            return;
        self->answered = true;
        for (const auto &args : self->keys)
            xdotool(args);
    }
};

class Focus : public testing::Test {
protected:
    TempDir tree{"focus"};

    void SetUp() override
    {
        for (const char *name : {"a-file", "b-file", "c-file", "d-file"})
            tree.file(name, name);
        for (const char *name : {"docs/inner/deep", "docs/plans", "zeta"})
            tree.folder(name);
        tree.file("docs/notes.txt", "notes");
        ensure_window();
        close_error_dialogs();
        set_pin_list({});
        places_changed(b.volume_monitor, nullptr, nullptr);
        ASSERT_TRUE(load_and_wait(tree.path, 6));
        ASSERT_TRUE(activate(GTK_WIDGET(b.window)));
    }

    void TearDown() override
    {
        close_menus();
        EXPECT_TRUE(settled());
        EXPECT_EQ(error_texts(), Names{});
        close_error_dialogs();
        if (shown_view() != "grid")
            choose_view("grid");
        set_pin_list({});
        save_pins();
        places_changed(b.volume_monitor, nullptr, nullptr);
        // Nothing of this test's folder may be listed when the next test starts.
        load_and_wait(g_get_home_dir(), static_cast<int>(children_of_home()));
    }

    static size_t children_of_home()
    {
        size_t entries = 0;
        if (GDir *dir = g_dir_open(g_get_home_dir(), 0, nullptr)) {
            while (g_dir_read_name(dir) != nullptr)
                entries++;
            g_dir_close(dir);
        }
        return entries;
    }

    // The view shown in `mode`, focused, with only `name` selected and the cursor on it.
    void focus_item(const std::string &mode, const std::string &name)
    {
        if (shown_view() != mode)
            choose_view(mode);
        ASSERT_TRUE(activate(GTK_WIDGET(b.window)));
        gtk_widget_grab_focus(shown_widget());
        if (!name.empty()) {
            g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row_of(name), -1);
            focus_row(path);
        }
        ASSERT_TRUE(wait_frame(shown_widget()));
    }
};

// What a command leaves behind.
struct Landing {
    std::string focus;
    Names selected; // top down
    std::string cursor;
};

void expect_landing(const Landing &expected, const Announced &announced)
{
    EXPECT_EQ(focus_name(), expected.focus);
    EXPECT_EQ(selected_in_view_order(), expected.selected);
    EXPECT_EQ(cursor_name(), expected.cursor);
    // What the keyboard stands on is what a screen reader was told of.
    if (!expected.cursor.empty() && expected.focus == "view") {
        EXPECT_EQ(announced.last, expected.cursor);
    }
}

class FocusInView : public Focus, public testing::WithParamInterface<const char *> {};

INSTANTIATE_TEST_SUITE_P(, FocusInView, testing::Values("grid", "list"),
                         [](const testing::TestParamInfo<const char *> &view) {
                             return std::string(view.param);
                         });

GtkWidget *path_button()
{
    GtkWidget *header = gtk_widget_get_parent(GTK_WIDGET(b.back_button));
    GtkWidget *title = gtk_header_bar_get_custom_title(GTK_HEADER_BAR(header));
    return children(title).at(0);
}

GtkWidget *menu_button()
{
    GtkWidget *header = gtk_widget_get_parent(GTK_WIDGET(b.back_button));
    for (GtkWidget *child : children(header))
        if (GTK_IS_MENU_BUTTON(child))
            return child;
    return nullptr;
}

std::string parse_name(const std::string &path)
{
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autofree char *name = g_file_get_parse_name(file);
    return name;
}

struct HistoryCase {
    const char *command;
    std::vector<std::string> visits; // relative to the tree, "" for the tree itself
    std::function<void(const TempDir &)> run;
    std::string shown;
    Landing landing;
};

TEST_P(FocusInView, HistoryMovesSelectTheFolderLeftAndFocusTheView)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    auto back_by_key = [](const TempDir &) {
        // From the keyboard: the button itself had the focus.
        gtk_widget_grab_focus(GTK_WIDGET(b.back_button));
        key("space");
    };
    auto back_by_click = [](const TempDir &) { click_middle(GTK_WIDGET(b.back_button), 1); };
    auto forward_by_click = [](const TempDir &) { click_middle(GTK_WIDGET(b.forward_button), 1); };
    auto ancestor = [](const std::string &relative) {
        return [relative](const TempDir &t) {
            click_middle(path_button(), 1);
            GtkMenu *menu = wait_menu();
            ASSERT_NE(menu, nullptr);
            choose(menu, parse_name(relative.empty() ? t.path : t / relative));
        };
    };
    const HistoryCase cases[] = {
        {"Back by key, up one", {"", "docs"}, back_by_key, "", {"view", {"docs"}, "docs"}},
        {"Back by click, up two",
         {"", "docs/inner/deep"},
         back_by_click,
         "",
         {"view", {"docs"}, "docs"}},
        // Back into a folder below: nothing of it was left, the cursor starts at the top.
        {"Back down", {"docs/inner", "docs"}, back_by_click, "docs/inner", {"view", {}, "deep"}},
        {"Forward up",
         {"docs/inner/deep", "docs"},
         [](const TempDir &) {
             click_middle(GTK_WIDGET(b.back_button), 1);
             settled();
             click_middle(GTK_WIDGET(b.forward_button), 1);
         },
         "docs",
         {"view", {"inner"}, "inner"}},
        {"Forward down",
         {"docs", "docs/plans"},
         [forward_by_click](const TempDir &t) {
             click_middle(GTK_WIDGET(b.back_button), 1);
             settled();
             forward_by_click(t);
         },
         "docs/plans",
         {"view", {}, ""}},
        {"ancestors menu, up two",
         {"docs/inner/deep"},
         ancestor("docs"),
         "docs",
         {"view", {"inner"}, "inner"}},
        {"ancestors menu, the tree", {"docs/inner"}, ancestor(""), "", {"view", {"docs"}, "docs"}},
        // The current folder again: a reload, nothing was left.
        {"ancestors menu, itself", {"docs"}, ancestor("docs"), "docs", {"view", {}, "inner"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        focus_item(GetParam(), "");
        for (const auto &folder : c.visits)
            ASSERT_TRUE(visit(folder.empty() ? tree.path : tree / folder));
        ASSERT_TRUE(settled());
        gtk_widget_grab_focus(shown_widget());
        Announced announced;
        c.run(tree);
        ASSERT_TRUE(settled());
        EXPECT_TRUE(showing(c.shown.empty() ? tree.path : tree / c.shown));
        expect_landing(c.landing, announced);
    }
}

// Right-clicks the item `name` of the view shown and chooses `label` from its menu.
void choose_on_item(const std::string &name, const std::string &label)
{
    g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row_of(name), -1);
    GdkRectangle area = {};
    ASSERT_TRUE(file_grid_get_item_rect(FILE_GRID(shown_widget()), path, &area));
    click(shown_widget(), area.x + area.width / 2, area.y + area.height / 2, 3);
    GtkMenu *menu = wait_menu();
    ASSERT_NE(menu, nullptr);
    choose(menu, label);
}

void choose_in_window_menu(const std::string &label)
{
    click_middle(menu_button(), 1);
    GtkMenu *menu = wait_menu();
    ASSERT_NE(menu, nullptr);
    choose(menu, label);
}

using KeyArgs = std::vector<std::vector<std::string>>;

struct NameCase {
    const char *command;
    bool from_entry; // the location entry had the focus before
    std::function<void()> open;
    KeyArgs answer;
    Landing landing;
};

TEST_P(FocusInView, TheNamedItemIsSelectedAndACancelledDialogGivesTheFocusBack)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    const KeyArgs rename_to_renamed = {
        {"key", "--clearmodifiers", "ctrl+a"}, {"type", "renamed"}, {"key", "Return"}};
    const KeyArgs create_fresh = {{"type", "fresh"}, {"key", "Return"}};
    const KeyArgs escape = {{"key", "Escape"}};
    auto f2 = [] { key("F2"); };
    auto new_folder = [] { choose_in_window_menu("New Folder\u2026"); };
    auto rename_by_menu = [] { choose_on_item("a-file", "Rename\u2026"); };
    const NameCase cases[] = {
        {"Rename by F2", false, f2, rename_to_renamed, {"view", {"renamed"}, "renamed"}},
        {"Rename from the item's menu, the entry focused",
         true,
         rename_by_menu,
         rename_to_renamed,
         {"view", {"renamed"}, "renamed"}},
        {"New Folder from the window menu",
         false,
         new_folder,
         create_fresh,
         {"view", {"fresh"}, "fresh"}},
        {"Rename cancelled", false, f2, escape, {"view", {"a-file"}, "a-file"}},
        {"Rename cancelled, the entry focused",
         true,
         rename_by_menu,
         escape,
         {"entry", {"a-file"}, "a-file"}},
        {"New Folder cancelled", false, new_folder, escape, {"view", {"a-file"}, "a-file"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        focus_item(GetParam(), "a-file");
        if (c.from_entry)
            gtk_widget_grab_focus(GTK_WIDGET(b.location_entry));
        Announced announced;
        {
            DialogKeys answer(c.answer);
            c.open();
            ASSERT_TRUE(settled());
            EXPECT_TRUE(answer.answered);
        }
        // The dialog goes before the rename or the new folder is done, and the
        // folder's monitor may show the change first: what the command makes
        // is selected once its own listing has run.
        if (c.answer != escape)
            pump_until([&] { return selected_in_view_order() == c.landing.selected; }, 30000);
        // The focus comes back to the main window as the dialog goes.
        ASSERT_TRUE(activate(GTK_WIDGET(b.window)));
        expect_landing(c.landing, announced);
        g_rename((tree / "renamed").c_str(), (tree / "a-file").c_str());
        g_rmdir((tree / "fresh").c_str());
        ASSERT_TRUE(load_and_wait(tree.path, 6, FALSE));
    }
}

// Copies the names of `source` to the clipboard with Ctrl+C in the view.
void copy_with_keys(const std::string &mode, const TempDir &source, const Names &names)
{
    ASSERT_TRUE(load_and_wait(source.path, 4));
    if (shown_view() != mode)
        choose_view(mode);
    gtk_widget_grab_focus(shown_widget());
    select_names(names);
    key("ctrl+c");
}

struct PasteCase {
    const char *what;
    Names copied;
    bool from_entry; // Paste from the window menu while the entry has the focus
    Names pasted;    // top down
    size_t failed;   // items that could not be pasted
};

TEST_P(FocusInView, PastedItemsAreSelectedAndDeleteThenTrashesThem)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    TempDir source("source");
    // "c-file" is in the tree already, so pasting it fails.
    for (const char *name : {"one.txt", "three.txt", "two.txt", "c-file"})
        source.file(name, name);
    const PasteCase cases[] = {
        {"one item", {"two.txt"}, false, {"two.txt"}, 0},
        {"three items", {"three.txt", "one.txt", "two.txt"}, false,
         {"one.txt", "three.txt", "two.txt"}, 0},
        {"from the window menu", {"one.txt"}, true, {"one.txt"}, 0},
        // The file of the same name that was there already is not what was pasted.
        {"one of two failing", {"c-file", "one.txt"}, false, {"one.txt"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        copy_with_keys(GetParam(), source, c.copied);
        ASSERT_TRUE(load_and_wait(tree.path, 6));
        focus_item(GetParam(), "a-file");
        Announced announced;
        if (c.from_entry) {
            gtk_widget_grab_focus(GTK_WIDGET(b.location_entry));
            choose_in_window_menu("Paste");
        } else {
            key("ctrl+v");
        }
        ASSERT_TRUE(settled());
        EXPECT_EQ(error_texts().size(), c.failed);
        close_error_dialogs();
        expect_landing({"view", c.pasted, c.pasted.front()}, announced);

        // The selection is the one pasted: Delete takes it to the trash.
        ASSERT_TRUE(activate(GTK_WIDGET(b.window)));
        key("Delete");
        ASSERT_TRUE(settled());
        for (const auto &name : c.pasted)
            EXPECT_FALSE(exists(tree / name)) << name;
        EXPECT_EQ(file_content(tree / "c-file"), "c-file");
        expect_landing({"view", {}, "zeta"}, announced);
    }
}

struct TrashCase {
    Names selected; // the cursor on the first
    std::string cursor;
};

TEST_P(FocusInView, AfterMoveToTrashTheCursorIsOnTheNeighbour)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    const TrashCase cases[] = {
        {{"b-file"}, "c-file"},
        {{"a-file"}, "b-file"},
        {{"zeta"}, "docs"},
        {{"b-file", "c-file"}, "d-file"},
        {{"d-file", "docs", "zeta"}, "c-file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected.front() + " and " + std::to_string(c.selected.size() - 1) +
                     " more trashed");
        focus_item(GetParam(), c.selected.front());
        for (size_t i = 1; i < c.selected.size(); i++) {
            g_autoptr(GtkTreePath) path = gtk_tree_path_new_from_indices(row_of(c.selected[i]), -1);
            file_grid_select_path(FILE_GRID(shown_widget()), path);
        }
        Announced announced;
        key("Delete");
        ASSERT_TRUE(settled());
        expect_landing({"view", {}, c.cursor}, announced);
        for (const auto &name : c.selected)
            if (name == "zeta" || name == "docs")
                tree.folder(name);
            else
                tree.file(name, name);
        tree.folder("docs/inner/deep");
        ASSERT_TRUE(load_and_wait(tree.path, 6, FALSE));
    }
}

TEST_P(FocusInView, ATypedLocationHandsTheKeysToTheViewSoCtrlVPastesThere)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    TempDir source("source");
    for (const char *name : {"one.txt", "three.txt", "two.txt", "c-file"})
        source.file(name, name);
    copy_with_keys(GetParam(), source, {"one.txt"});
    focus_item(GetParam(), "");
    key("ctrl+l");
    ASSERT_EQ(focus_name(), "entry");
    std::string plans = tree / "docs/plans";
    xdotool({"type", "--clearmodifiers", plans});
    key("Return");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(showing(plans));
    EXPECT_EQ(focus_name(), "view");
    Announced announced;
    key("ctrl+v");
    ASSERT_TRUE(settled());
    EXPECT_EQ(file_content(plans + "/one.txt"), "one.txt");
    EXPECT_EQ(gtk_entry_get_text(b.location_entry), parse_name(plans));
    expect_landing({"view", {"one.txt"}, "one.txt"}, announced);
}

GtkWidget *place_button(const std::string &label)
{
    for (GtkWidget *row : place_rows())
        if (describe(row).label == label)
            return main_button(row);
    ADD_FAILURE() << "no row " << label;
    return nullptr;
}

struct UnpinCase {
    const char *what;
    Names pinned;       // folders of the tree
    std::string chosen; // the pin whose menu removes it
    bool by_keyboard;   // Shift+F10 on its focused row, else a right-click
    std::string focus;
};

TEST_F(Focus, RemoveBookmarkLeavesTheFocusOnTheNeighbouringPin)
{
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    const UnpinCase cases[] = {
        {"a middle pin", {"docs", "zeta", "docs/plans"}, "zeta", true, "place plans"},
        {"the first pin", {"docs", "zeta"}, "docs", true, "place zeta"},
        {"the last pin", {"docs", "zeta", "docs/plans"}, "plans", true, "place zeta"},
        {"the only pin", {"zeta"}, "zeta", true, "view"},
        {"by the mouse, the view focused", {"docs", "zeta"}, "docs", false, "view"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Names uris;
        for (const auto &folder : c.pinned)
            uris.push_back(uri_of(tree / folder));
        set_pin_list(uris);
        ASSERT_TRUE(save_pins());
        places_changed(b.volume_monitor, nullptr, nullptr);
        ASSERT_TRUE(sidebar_laid_out());
        focus_item("grid", "a-file");
        GtkWidget *row = place_button(c.chosen);
        ASSERT_NE(row, nullptr);
        if (c.by_keyboard) {
            gtk_widget_grab_focus(row);
            key("shift+F10");
        } else {
            click_middle(row, 3);
        }
        GtkMenu *menu = wait_menu();
        ASSERT_NE(menu, nullptr);
        MenuWatch watch(menu);
        if (c.by_keyboard) {
            // The menu opened from the keyboard stands on its one item.
            key("Return");
        } else {
            choose(menu, "Remove Bookmark");
        }
        ASSERT_TRUE(pump_until([&] { return watch.destroyed && pins().size() < uris.size(); }));
        EXPECT_EQ(focus_name(), c.focus);
        EXPECT_EQ(selected_in_view_order(), Names{"a-file"});
    }
}

bool private_mounts = false;

bool run(const std::vector<std::string> &args, std::string *output)
{
    std::vector<char *> argv;
    for (const auto &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    g_autofree char *out = nullptr;
    g_autofree char *err = nullptr;
    int status = 0;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                      &err, &status, nullptr))
        return false;
    *output = std::string(out) + err;
    return g_spawn_check_wait_status(status, nullptr);
}

// A real medium, an ext2 image loop-mounted under the home folder, which
// GIO's own volume monitor reports; private to this process's mount namespace.
TEST_F(Focus, AfterUnmountTheViewHasTheFocus)
{
    if (!private_mounts)
        GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    if (!has_xdotool())
        GTEST_SKIP() << "xdotool is not installed";
    std::string image = tree / "medium.img";
    std::string point = std::string(g_get_home_dir()) + "/medium";
    ASSERT_EQ(g_mkdir_with_parents(point.c_str(), 0755), 0);
    std::string output;
    if (!run({"truncate", "-s", "4M", image}, &output) ||
        !run({"mkfs.ext2", "-q", "-F", image}, &output) ||
        !run({"mount", "-o", "loop", image, point}, &output))
        GTEST_SKIP() << "cannot loop-mount an image here: " << output;
    ASSERT_TRUE(pump_until([] {
        auto labels = place_labels();
        return std::find(labels.begin(), labels.end(), "medium") != labels.end();
    })) << "the volume monitor did not report the mount";
    ASSERT_TRUE(sidebar_laid_out());

    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "the medium shown" : "another folder shown");
        if (!shown) {
            ASSERT_TRUE(run({"mount", "-o", "loop", image, point}, &output)) << output;
            ASSERT_TRUE(pump_until([] {
                auto labels = place_labels();
                return std::find(labels.begin(), labels.end(), "medium") != labels.end();
            }));
            ASSERT_TRUE(sidebar_laid_out());
        }
        ASSERT_TRUE(visit(shown ? point : tree.path));
        focus_item("list", "");
        GtkWidget *eject = nullptr;
        for (GtkWidget *row : place_rows())
            if (describe(row).label == "medium")
                eject = eject_button(row);
        ASSERT_NE(eject, nullptr);
        click_middle(eject, 1);
        ASSERT_TRUE(pump_until([] {
            auto labels = place_labels();
            return std::find(labels.begin(), labels.end(), "medium") == labels.end();
        })) << "the row outlived its mount";
        EXPECT_TRUE(pump_until([&] { return showing(shown ? g_get_home_dir() : tree.path); }));
        ASSERT_TRUE(settled());
        // The unmount's answer may come after the row has gone; nothing else
        // tells of it from outside.
        pump_until([] { return focus_name() == "view"; });
        EXPECT_EQ(focus_name(), "view");
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread exists: mounts made from here on stay private to this test.
    private_mounts = unshare(CLONE_NEWNS) == 0 &&
                     mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return run_tests(argc, argv);
}
