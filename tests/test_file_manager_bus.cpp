// org.freedesktop.FileManager1, called over a real session bus by another connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/file_manager_bus.h"
#include "app/main_window.h"
#include "browse/views.h"
#include "fixture.h"

namespace {

// Drives the file manager's D-Bus interface from a client connection while the test's own main
// loop serves the browser in the same process, then checks the window through b. The first test
// registers the application and leaves it in this pointer, holding the bus name. Later tests call
// that name, so they need the first one to have run. They also share one window: the second test
// expects none yet, and those after it reuse what it built.
GtkApplication *browser = nullptr;

// Opens its own bus connection on first use and keeps it for the whole run. The shared session
// connection would be the one the application uses, so the calls would not come from another
// client. Callers borrow the pointer.
GDBusConnection *caller()
{
    static GDBusConnection *connection = nullptr;
    if (connection == nullptr) {
        g_autofree char *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    return connection;
}

// Blocking is fine here because the bus daemon answers, not the browser. A name without an owner
// makes the daemon return an error, which becomes "".
std::string name_owner(const char *name)
{
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        caller(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply == nullptr)
        return "";
    const char *owner = nullptr;
    // The & form borrows the string from the reply; the returned std::string copies it before the
    // reply is freed.
    g_variant_get(reply, "(&s)", &owner);
    return owner;
}

// Calls a method while the main loop serves the browser's side; returns the
// D-Bus error name, or "" on success.
std::string call(const char *method, GVariant *parameters)
{
    bool done = false;
    std::string outcome;
    struct Reply {
        bool *done;
        std::string *outcome;
    } reply{&done, &outcome};
    // Must be asynchronous: the browser answers from this same main loop, so a blocking call would
    // stall it until the 10 second timeout. The callback captures nothing, as a C callback
    // requires, and reaches the locals through Reply.
    g_dbus_connection_call(
        caller(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr,
        [](GObject *source, GAsyncResult *result, gpointer data) {
            auto *r = static_cast<Reply *>(data);
            g_autoptr(GError) error = nullptr;
            g_autoptr(GVariant) value =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error != nullptr) {
                // Errors sent by the peer carry a D-Bus name; a local one such as a timeout has
                // none, so its message is returned and cannot pass for success.
                g_autofree char *remote = g_dbus_error_get_remote_error(error);
                *r->outcome = remote != nullptr ? remote : error->message;
            }
            *r->done = true;
        },
        &reply);
    EXPECT_TRUE(pump_until([&] { return done; }));
    return outcome;
}

// Whether `unique` owns `name` or waits in line for it.
bool in_line(const char *name, const std::string &unique)
{
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        caller(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListQueuedOwners", g_variant_new("(s)", name), G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr)
        return false;
    g_autofree const char **owners = nullptr;
    g_variant_get(reply, "(^a&s)", &owners);
    for (const char **owner = owners; owner != nullptr && *owner != nullptr; owner++)
        if (unique == *owner)
            return true;
    return false;
}

// Returns once GIO has answered a query about `uri` asked for now. Its workers
// take queries in the order they come: one of the same kind that the browser
// started before is, but for a rare overtaking, answered by then too.
void gio_answered(const std::string &uri)
{
    bool answered = false;
    g_autoptr(GFile) file = g_file_new_for_uri(uri.c_str());
    g_file_query_info_async(
        file, "standard::*", G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject *source, GAsyncResult *result, gpointer done) {
            g_autoptr(GFileInfo) info = g_file_query_info_finish(G_FILE(source), result, nullptr);
            *static_cast<bool *>(done) = true;
        },
        &answered);
    EXPECT_TRUE(pump_until([&] { return answered; }));
}

// Packs the list and an empty second string as (ass). Naming the array type up front lets an empty
// list still form a valid value. The result is floating, and the call that sends it takes it over.
GVariant *uris(std::initializer_list<std::string> list)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto &u : list)
        g_variant_builder_add(&builder, "s", u.c_str());
    return g_variant_new("(ass)", &builder, "");
}

std::set<std::string> selected_names()
{
    std::set<std::string> names;
    g_autoptr(GPtrArray) files = selection();
    for (guint i = 0; i < files->len; i++) {
        g_autofree char *name = g_file_get_basename(G_FILE(g_ptr_array_index(files, i)));
        names.insert(name);
    }
    return names;
}

// Matches on the English title and on visibility, so a hidden dialog does not count. The pointer
// is borrowed from GTK.
GtkWidget *properties_dialog()
{
    GtkWidget *found = nullptr;
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next)
        if (GTK_IS_DIALOG(l->data) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "Properties") == 0 &&
            gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    return found;
}

// Runs first: another program holds the name, and the browser must not take it.
TEST(FileManagerBus, LeavesTheNameToAnotherOwnerAndWaitsInLine)
{
    g_autofree char *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    g_autoptr(GDBusConnection) other = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    bool owned = false;
    guint other_id = g_bus_own_name_on_connection(
        other, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT,
        [](GDBusConnection *, const char *, gpointer data) { *static_cast<bool *>(data) = true; },
        nullptr, &owned, nullptr);
    ASSERT_TRUE(pump_until([&] { return owned; }));
    std::string other_name = g_dbus_connection_get_unique_name(other);

    browser = gtk_application_new("org.korvane.Browser", G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(browser, "open", G_CALLBACK(app_open), nullptr);
    g_signal_connect(browser, "activate", G_CALLBACK(app_activate), nullptr);
    g_signal_connect(browser, "startup", G_CALLBACK(app_startup), nullptr);
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(g_application_register(G_APPLICATION(browser), nullptr, &error));
    g_application_hold(G_APPLICATION(browser));
    std::string ours = g_dbus_connection_get_unique_name(
        g_application_get_dbus_connection(G_APPLICATION(browser)));

    // Even though the other owner allows replacement, the browser does not replace it:
    // once the bus has put its request in line, it has decided.
    EXPECT_TRUE(pump_until([&] { return in_line("org.freedesktop.FileManager1", ours); }));
    EXPECT_EQ(name_owner("org.freedesktop.FileManager1"), other_name);
    EXPECT_EQ(name_owner("org.korvane.Browser"), ours);

    // When it lets go, the name passes to the browser, which was waiting in line.
    g_bus_unown_name(other_id);
    EXPECT_TRUE(pump_until([&] { return name_owner("org.freedesktop.FileManager1") == ours; }));
}

TEST(FileManagerBus, ShowItemsBuildsTheWindowOnTheParentAndSelectsTheItems)
{
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(b.window, nullptr);
    TempDir tree, elsewhere;
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        tree.file(name, "x");
    elsewhere.file("other.txt");

    // The third item lies in another folder. The first item's parent decides what is shown, so
    // other.txt is left out without an error: four rows, two of them selected.
    EXPECT_EQ(call("ShowItems", uris({uri_of(tree / "b.txt"), uri_of(tree / "d.txt"),
                                      uri_of(elsewhere / "other.txt")})),
              "");
    ASSERT_NE(b.window, nullptr);
    g_autoptr(GFile) folder = g_file_new_for_path(tree.path.c_str());
    EXPECT_TRUE(g_file_equal(b.current, folder));
    ASSERT_TRUE(wait_rows(4));
    EXPECT_TRUE(pump_until([] { return selected_names().size() == 2; }));
    EXPECT_EQ(selected_names(), (std::set<std::string>{"b.txt", "d.txt"}));
}

TEST(FileManagerBus, ShowFoldersLoadsTheFirstFolder)
{
    // One file against none: a single row can only come from the first folder.
    TempDir first, second;
    first.file("inside");
    EXPECT_EQ(call("ShowFolders", uris({uri_of(first.path), uri_of(second.path)})), "");
    g_autoptr(GFile) folder = g_file_new_for_path(first.path.c_str());
    EXPECT_TRUE(g_file_equal(b.current, folder));
    EXPECT_TRUE(wait_rows(1));
}

TEST(FileManagerBus, ShowItemPropertiesOpensTheDialog)
{
    TempDir tree;
    tree.file("described.txt", "hello");
    EXPECT_EQ(call("ShowItemProperties", uris({uri_of(tree / "described.txt")})), "");
    ASSERT_TRUE(pump_until([] { return properties_dialog() != nullptr; }));
    g_autofree char *text = nullptr;
    g_object_get(properties_dialog(), "text", &text, nullptr);
    EXPECT_STREQ(text, "described.txt");
    // A later test expects no Properties dialog after refused calls, so this one must go.
    gtk_widget_destroy(properties_dialog());
}

TEST(FileManagerBus, UnlistableLocationEndsInTheUsualErrorDialog)
{
    close_error_dialogs();
    TempDir tree;
    // The URI is well formed, so the call itself succeeds; the failure shows up only when the
    // folder is loaded.
    EXPECT_EQ(call("ShowFolders", uris({uri_of(tree / "missing")})), "");
    ASSERT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
    EXPECT_EQ(error_dialogs().size(), 1u);
    close_error_dialogs();
}

TEST(FileManagerBus, MalformedCallsGetErrorsAndChangeNothing)
{
    TempDir tree;
    ASSERT_TRUE(load_and_wait(tree.path, 0));
    // Holds its own reference, so the comparison stays valid even if the window moves to another
    // folder.
    g_autoptr(GFile) before = G_FILE(g_object_ref(b.current));

    struct Case {
        const char *method;
        // Each value is floating and used up by its call, so a row can be sent only once.
        GVariant *parameters;
        const char *error;
    } cases[] = {
        {"ShowFolders", uris({}), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ShowItems", uris({}), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ShowItemProperties", uris({}), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ShowFolders", uris({"not a uri"}), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ShowItems", uris({"/plain/path"}), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ShowFolders", g_variant_new("(s)", "file:///"), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"NoSuchMethod", uris({"file:///"}), "org.freedesktop.DBus.Error.UnknownMethod"},
    };
    for (auto &c : cases)
        EXPECT_EQ(call(c.method, c.parameters), c.error) << c.method;
    EXPECT_TRUE(g_file_equal(b.current, before));
    EXPECT_TRUE(error_dialogs().empty());
}

// Whoever is on the bus may call: a URI past 8 KiB is refused like a non-URI,
// before it reaches the window, in whichever place of the list it stands.
TEST(FileManagerBus, UrisLongerThanEightKibibytesAreRefused)
{
    close_error_dialogs();
    TempDir tree;
    tree.file("kept.txt");
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    g_autoptr(GFile) before = G_FILE(g_object_ref(b.current));
    auto sized = [&](size_t size) {
        std::string uri = uri_of(tree.path) + "/";
        uri.resize(size, 'a');
        return uri;
    };
    const size_t bound = 8 * 1024;
    std::string fine = uri_of(tree / "kept.txt");

    struct Case {
        const char *method;
        std::string first, second;
    } cases[] = {
        {"ShowFolders", sized(bound + 1), ""},
        {"ShowFolders", sized(1024 * 1024), ""},
        {"ShowFolders", fine, sized(bound + 1)},
        {"ShowItems", sized(bound + 1), ""},
        {"ShowItems", fine, sized(bound + 1)},
        {"ShowItemProperties", sized(bound + 1), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.first.size()) + " " +
                     std::to_string(c.second.size()));
        GVariant *parameters = c.second.empty() ? uris({c.first}) : uris({c.first, c.second});
        EXPECT_EQ(call(c.method, parameters), "org.freedesktop.DBus.Error.InvalidArgs");
        // The call is answered after all it does but the details of Properties.
        gio_answered(c.first);
        EXPECT_TRUE(g_file_equal(b.current, before));
        EXPECT_TRUE(error_dialogs().empty());
        EXPECT_EQ(properties_dialog(), nullptr);
    }

    // At the bound the call is taken; that folder does not exist, as usual.
    std::string longest = sized(bound);
    EXPECT_EQ(call("ShowFolders", uris({longest})), "");
    g_autoptr(GFile) asked = g_file_new_for_uri(longest.c_str());
    EXPECT_TRUE(g_file_equal(b.current, asked));
    EXPECT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
    close_error_dialogs();
}

std::vector<GtkWidget *> properties_dialogs_open()
{
    std::vector<GtkWidget *> found;
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next)
        if (GTK_IS_DIALOG(l->data) &&
            g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "Properties") == 0 &&
            gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found.push_back(GTK_WIDGET(l->data));
    return found;
}

// Sends all the calls at once, as a program flooding the bus would, and
// returns each one's D-Bus error name ("" for success) in the order sent.
std::vector<std::string> call_all(const char *method, const std::vector<GVariant *> &parameters)
{
    struct Replies {
        std::vector<std::string> outcomes;
        size_t answered = 0;
    } replies;
    replies.outcomes.resize(parameters.size());
    struct Slot {
        Replies *replies;
        size_t index;
    };
    std::vector<Slot> slots;
    slots.reserve(parameters.size());
    for (size_t i = 0; i < parameters.size(); i++) {
        slots.push_back({&replies, i});
        g_dbus_connection_call(
            caller(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", method, parameters[i], nullptr, G_DBUS_CALL_FLAGS_NONE,
            30000, nullptr,
            [](GObject *source, GAsyncResult *result, gpointer data) {
                auto *slot = static_cast<Slot *>(data);
                g_autoptr(GError) error = nullptr;
                g_autoptr(GVariant) value =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (error != nullptr) {
                    g_autofree char *remote = g_dbus_error_get_remote_error(error);
                    slot->replies->outcomes[slot->index] =
                        remote != nullptr ? remote : error->message;
                }
                slot->replies->answered++;
            },
            &slots.back());
    }
    EXPECT_TRUE(pump_until([&] { return replies.answered == parameters.size(); }, 60000));
    return replies.outcomes;
}

// Any program on the bus may ask: a file gets one window, and past a bound
// further requests are refused instead of opening windows without end.
TEST(FileManagerBus, ShowItemPropertiesKeepsOneWindowPerFileAndRefusesABurst)
{
    for (GtkWidget *dialog : properties_dialogs_open())
        gtk_widget_destroy(dialog);
    TempDir tree;
    constexpr int burst = 300;
    std::vector<GVariant *> calls;
    for (int i = 0; i < burst; i++) {
        std::string name = "item-" + std::to_string(i);
        tree.file(name);
        calls.push_back(uris({uri_of(tree / name)}));
    }
    // Asked twice: the second request is the first one's window.
    calls.push_back(uris({uri_of(tree / "item-0")}));

    auto outcomes = call_all("ShowItemProperties", calls);
    size_t taken = std::count(outcomes.begin(), outcomes.end(), "");
    size_t refused =
        std::count(outcomes.begin(), outcomes.end(), "org.freedesktop.DBus.Error.LimitsExceeded");
    EXPECT_EQ(taken + refused, calls.size());
    EXPECT_EQ(outcomes.front(), "");
    EXPECT_EQ(outcomes.back(), "") << "a file whose window is open or on its way";
    EXPECT_GT(refused, 0u);
    EXPECT_LE(taken, 20u);

    // Every taken request but the repeated one opens its window, and no more come.
    ASSERT_TRUE(pump_until([&] { return properties_dialogs_open().size() == taken - 1; }));
    gio_answered(uri_of(tree / ("item-" + std::to_string(burst - 1))));
    pump_pending();
    auto open = properties_dialogs_open();
    EXPECT_EQ(open.size(), taken - 1);
    std::set<std::string> names;
    for (GtkWidget *dialog : open)
        names.insert(text_property(dialog, "text"));
    EXPECT_EQ(names.size(), open.size()) << "one window per file";

    // Asking again for an open file brings its window forward and opens no other.
    EXPECT_EQ(call("ShowItemProperties", uris({uri_of(tree / "item-0")})), "");
    pump_pending();
    EXPECT_EQ(properties_dialogs_open().size(), open.size());

    // A closed window makes room for another.
    std::string last = uri_of(tree / ("item-" + std::to_string(burst - 1)));
    EXPECT_EQ(call("ShowItemProperties", uris({last})),
              "org.freedesktop.DBus.Error.LimitsExceeded");
    gtk_widget_destroy(open.front());
    EXPECT_EQ(call("ShowItemProperties", uris({last})), "");
    EXPECT_TRUE(pump_until([&] { return properties_dialogs_open().size() == open.size(); }));

    for (GtkWidget *dialog : properties_dialogs_open())
        gtk_widget_destroy(dialog);
    EXPECT_TRUE(error_dialogs().empty());
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
