// Locations that cannot be listed: one error dialog with GIO's own words.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "browse/listing.h"
#include "fixture.h"

namespace {

// Root reads every folder; without these two capabilities it is refused like anyone else.
// Capabilities belong to threads, so this runs before any thread exists.
void drop_permission_override()
{
    // When root executes a program it regains capabilities up to the bounding set, so they leave
    // that set first. The result is ignored: a process without the right to do this is refused.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    // Pid 0 means the calling thread. Version 3 splits each set into two 32-bit words, hence the
    // array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        g_error("capget failed");
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        // Word and bit come from the number: CAP_DAC_READ_SEARCH is 2, so bit 2 of word 0 is
        // cleared. Clearing it in the permitted set too keeps it from being raised again.
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
        data[cap / 32].inheritable &= ~(1u << (cap % 32));
    }
    if (syscall(SYS_capset, &header, data) != 0)
        g_error("capset failed");
}

// What GIO itself says when asked to list the location.
std::string gio_message(GFile *location)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFileEnumerator) enumerator =
        g_file_enumerate_children(location, "standard::name", G_FILE_QUERY_INFO_NONE, nullptr, &error);
    // Empty when the location can be listed, which callers must rule out before expecting a
    // failure.
    return error != nullptr ? error->message : "";
}

class LoadErrors : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
    }
    void TearDown() override { close_error_dialogs(); }

    // Loads the location and expects exactly one dialog with `message`, titled `title`.
    void expect_failure(GFile *location, const std::string &message, const std::string &title)
    {
        g_autofree char *parse_name = g_file_get_parse_name(location);
        guint history = b.history->len;
        load(location, TRUE);
        ASSERT_TRUE(pump_until([] { return !error_dialogs().empty(); })) << parse_name;
        // Once the load has ended, a second dialog would have come.
        EXPECT_TRUE(pump_until(listing_settled)) << parse_name;
        EXPECT_EQ(error_texts(), std::vector<std::string>{message}) << parse_name;
        EXPECT_EQ(error_titles(), std::vector<std::string>{title}) << parse_name;
        EXPECT_STREQ(gtk_entry_get_text(b.location_entry), parse_name);
        EXPECT_TRUE(g_file_equal(b.current, location));
        EXPECT_EQ(b.history->len, history + 1);
        EXPECT_EQ(row_count(), 0);
        EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(b.back_button)));
    }
};

TEST_F(LoadErrors, LocalFailuresShowGioMessage)
{
    TempDir tree;
    tree.file("plain.txt", "not a folder");
    tree.folder("locked");
    tree.file("locked/inside");
    chmod((tree / "locked").c_str(), 0);

    // The title names the folder, isolated so that a right-to-left name keeps
    // to its place in the sentence.
    struct Case {
        std::string name, title;
    } cases[] = {
        {"plain.txt", "Could not open \u201c\u2068plain.txt\u2069\u201d"},
        {"missing", "Could not open \u201c\u2068missing\u2069\u201d"},
        {"locked", "Could not open \u201c\u2068locked\u2069\u201d"},
        {"\u05e9\u05dc\u05d5\u05dd 2",
         "Could not open \u201c\u2068\u05e9\u05dc\u05d5\u05dd 2\u2069\u201d"},
    };
    for (const auto &c : cases) {
        TempDir start;
        ASSERT_TRUE(load_and_wait(start.path, 0));
        std::string path = tree / c.name;
        g_autoptr(GFile) location = g_file_new_for_path(path.c_str());
        std::string message = gio_message(location);
        ASSERT_FALSE(message.empty()) << path;
        expect_failure(location, message, c.title);
        close_error_dialogs();
    }
}

TEST_F(LoadErrors, UnservedRemoteLocationAsksForGvfsBackends)
{
    g_autoptr(GFile) location = g_file_new_for_uri("nosuchscheme://host/folder");
    ASSERT_FALSE(g_file_is_native(location));
    // Named in full: the host is part of what could not be reached.
    expect_failure(location,
                   "This location is unavailable. Check the URI and install "
                   "gvfs-backends for remote locations.",
                   "Could not open \u201c\u2068nosuchscheme://host/folder\u2069\u201d");
}

TEST_F(LoadErrors, CancelledListingShowsNothing)
{
    TempDir tree;
    g_autoptr(GFile) missing = g_file_new_for_path((tree / "missing").c_str());
    load(missing, TRUE);
    // Replaced before its failure arrives: the abandoned listing reports nothing,
    // by the time its last callback has let go of its cancellable.
    Finalized abandoned(b.load_cancellable);
    ASSERT_TRUE(load_and_wait(tree.path, 0));
    ASSERT_TRUE(abandoned.wait());
    EXPECT_TRUE(error_dialogs().empty());
}

TEST_F(LoadErrors, SeveralFailuresOpenSeveralDialogs)
{
    TempDir tree;
    g_autoptr(GFile) first = g_file_new_for_path((tree / "gone-1").c_str());
    g_autoptr(GFile) second = g_file_new_for_path((tree / "gone-2").c_str());
    load(first, TRUE);
    // Waits for the first dialog before loading again, because a new load silences a listing still
    // under way.
    ASSERT_TRUE(pump_until([] { return error_dialogs().size() == 1; }));
    load(second, TRUE);
    ASSERT_TRUE(pump_until([] { return error_dialogs().size() == 2; }));
    auto texts = error_texts();
    // The texts come oldest dialog first.
    EXPECT_EQ(texts[0], gio_message(first));
    EXPECT_EQ(texts[1], gio_message(second));
}

} // namespace

int main(int argc, char **argv)
{
    drop_permission_override();
    return run_tests(argc, argv);
}
