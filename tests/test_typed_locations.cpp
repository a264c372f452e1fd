// Text typed into the location entry: what cannot name a location gets a
// message about what was typed, and nothing is loaded.
#include <gtest/gtest.h>

#include <string>

#include "browse/listing.h"
#include "fixture.h"

namespace {

// Compared whole with the dialog's text, so a change of wording in the program needs the same
// change here.
constexpr const char *gvfs_text =
    "This location is unavailable. Check the URI and install gvfs-backends for remote locations.";

// Waits until whatever the typed text started has ended, so that a second
// message would have come by then.
void settle()
{
    EXPECT_TRUE(pump_until(listing_settled));
}

void type_location(const std::string &text)
{
    // Setting the text alone opens nothing; activating the entry is what pressing Enter in it
    // does.
    gtk_entry_set_text(b.location_entry, text.c_str());
    gtk_widget_activate(GTK_WIDGET(b.location_entry));
}

class TypedLocation : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
    }
    void TearDown() override { close_error_dialogs(); }
};

struct Unusable {
    const char *typed;
    const char *message;
};

// Joins the fixture with the parameters, so the test body runs once for each Unusable below and
// reads its own through GetParam().
class UnusableText : public TypedLocation, public testing::WithParamInterface<Unusable> {};

TEST_P(UnusableText, SaysWhatIsWrongAndStaysWhereItWas)
{
    TempDir tree;
    tree.file("a");
    ASSERT_TRUE(load_and_wait(tree.path, 1));
    guint history = b.history->len;
    g_autoptr(GFile) shown = G_FILE(g_object_ref(b.current));

    type_location(GetParam().typed);
    ASSERT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
    settle();
    EXPECT_EQ(error_texts(), std::vector<std::string>{GetParam().message});
    EXPECT_EQ(error_titles(), std::vector<std::string>{"Could not open the location"});
    EXPECT_TRUE(g_file_equal(b.current, shown));
    EXPECT_EQ(b.history->len, history);
    EXPECT_EQ(listed_names(), std::vector<std::string>{"a"});
    // Left as typed, to be corrected.
    EXPECT_STREQ(gtk_entry_get_text(b.location_entry), GetParam().typed);
}

// Matched to the values below by position, so both lists must keep the same order: index 1,
// "ParentSteps", belongs to "../../..". The typed texts cannot serve as names themselves, since
// GoogleTest allows no dots, slashes or blanks in them.
const std::string test_names[] = {"Empty", "ParentSteps", "Blank", "RelativePath"};

INSTANTIATE_TEST_SUITE_P(
    Texts, UnusableText,
    testing::Values(
        Unusable{"",
                 "Type a location to open: a path such as /home or an address such as "
                 "sftp://server/."},
        Unusable{"../../..",
                 "\u201c\u2068../../..\u2069\u201d is not a complete location. Type a path that "
                 "begins with \u201c/\u201d or \u201c~\u201d, or an address such as "
                 "sftp://server/."},
        Unusable{"   ",
                 "Type a location to open: a path such as /home or an address such as "
                 "sftp://server/."},
        Unusable{"Documents/notes",
                 "\u201c\u2068Documents/notes\u2069\u201d is not a complete location. Type "
                 "a path that begins with \u201c/\u201d or \u201c~\u201d, or an "
                 "address such as sftp://server/."}),
    [](const testing::TestParamInfo<Unusable> &param) { return test_names[param.index]; });

// An address whose scheme nothing serves is loaded, and the listing asks for
// the desktop's virtual file system.
TEST_F(TypedLocation, UnservedSchemeStillAsksForGvfsBackends)
{
    type_location("nosuchscheme://host/folder");
    ASSERT_TRUE(pump_until([] { return !error_dialogs().empty(); }));
    settle();
    EXPECT_EQ(error_texts(), std::vector<std::string>{gvfs_text});
    g_autofree char *uri = g_file_get_uri(b.current);
    EXPECT_STREQ(uri, "nosuchscheme://host/folder");
}

// Absolute paths and the home folder's short form load as before.
TEST_F(TypedLocation, AbsolutePathsAndHomeLoad)
{
    TempDir tree;
    tree.file("x");
    type_location(tree.path);
    ASSERT_TRUE(wait_rows(1));
    g_autoptr(GFile) expected = g_file_new_for_path(tree.path.c_str());
    EXPECT_TRUE(g_file_equal(b.current, expected));

    type_location("~");
    g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
    ASSERT_TRUE(pump_until([&] { return g_file_equal(b.current, home); }));
    settle();
    EXPECT_TRUE(error_dialogs().empty());
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
