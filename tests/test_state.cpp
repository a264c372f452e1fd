// The shared helpers: special-folder icons and the error dialog.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace {

// Rewrites the user-dirs file and makes GLib read it again.
void set_user_dirs(const std::string &lines)
{
    // The whole file is replaced, so a folder that `lines` leaves out loses its entry. A failed
    // write ends just this helper, not the test that called it.
    g_autofree char *file = g_build_filename(g_get_user_config_dir(), "user-dirs.dirs", nullptr);
    ASSERT_TRUE(g_file_set_contents(file, lines.c_str(), -1, nullptr));
    // GLib keeps the special folders cached for the process; without the reload, lookups would go
    // on answering from the earlier file.
    g_reload_user_special_dirs_cache();
}

std::string home(const char *relative = "")
{
    return std::string(g_get_home_dir()) + relative;
}

const char *standard_dirs =
    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
    "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
    "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
    "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
    "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
    "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
    "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";

class SpecialFolderIcon : public testing::Test {
protected:
    // File and cache outlive a test, so the standard set is put back even after a failed
    // assertion.
    void TearDown() override { set_user_dirs(standard_dirs); }
};

TEST_F(SpecialFolderIcon, NamesEachConfiguredFolderByExactPath)
{
    set_user_dirs(standard_dirs);
    struct Case {
        std::string path;
        const char *icon;
    } cases[] = {
        {home(), "user-home"},
        {home("/Desktop"), "user-desktop"},
        {home("/Documents"), "folder-documents"},
        {home("/Downloads"), "folder-download"},
        {home("/Music"), "folder-music"},
        {home("/Pictures"), "folder-pictures"},
        {home("/Public"), "folder-publicshare"},
        {home("/Templates"), "folder-templates"},
        {home("/Videos"), "folder-videos"},
        {home("/Downloads/"), nullptr},
        {home("/downloads"), nullptr},
        {home("/Downloads/inner"), nullptr},
        {home("/"), nullptr},
        {"/", nullptr},
    };
    // EXPECT_STREQ takes null on either side: two nulls match, while null against a name fails, so
    // the nullptr rows really demand no icon.
    for (const auto &c : cases)
        EXPECT_STREQ(special_folder_icon(c.path.c_str()), c.icon) << c.path;
    EXPECT_EQ(special_folder_icon(nullptr), nullptr);
}

TEST_F(SpecialFolderIcon, HomeWinsOverASpecialFolderSetToHome)
{
    set_user_dirs("XDG_DESKTOP_DIR=\"$HOME\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    EXPECT_STREQ(special_folder_icon(home().c_str()), "user-home");
}

TEST_F(SpecialFolderIcon, EarlierFolderWinsWhenTwoShareAPath)
{
    // Documents is written before Desktop, yet Desktop is expected, so the order in the file does
    // not decide. The expected winners follow GLib's GUserDirectory order: Desktop before
    // Documents, Music before Videos.
    set_user_dirs("XDG_DOCUMENTS_DIR=\"$HOME/Shared\"\nXDG_DESKTOP_DIR=\"$HOME/Shared\"\n"
                  "XDG_MUSIC_DIR=\"$HOME/Media\"\nXDG_VIDEOS_DIR=\"$HOME/Media\"\n");
    EXPECT_STREQ(special_folder_icon(home("/Shared").c_str()), "user-desktop");
    EXPECT_STREQ(special_folder_icon(home("/Media").c_str()), "folder-music");
}

TEST_F(SpecialFolderIcon, LinkToASpecialFolderIsNotRecognised)
{
    set_user_dirs(standard_dirs);
    TempDir tree;
    tree.link("downloads-link", home("/Downloads"));
    EXPECT_EQ(special_folder_icon((tree / "downloads-link").c_str()), nullptr);
}

TEST(ShowError, ShowsTitleAndMessageLiterallyInIndependentNonModalDialogs)
{
    ensure_window();
    close_error_dialogs();

    show_error("Could not %s first", "first %s %n %d 100%");
    show_error("Could not do the second", "second");
    pump_pending();

    auto dialogs = error_dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(error_texts(), (std::vector<std::string>{"first %s %n %d 100%", "second"}));
    EXPECT_EQ(error_titles(),
              (std::vector<std::string>{"Could not %s first", "Could not do the second"}));
    for (GtkWidget *dialog : dialogs) {
        EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(b.window));
        // The title leads the dialog's own text too.
        EXPECT_EQ(text_property(dialog, "text"), text_property(dialog, "title"));
    }

    // Closing one leaves the other open.
    for (GtkWidget *dialog : dialogs) {
        if (g_str_has_prefix(text_property(dialog, "secondary-text").c_str(), "first"))
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
    }
    pump_pending();
    EXPECT_EQ(error_texts(), (std::vector<std::string>{"second"}));
    close_error_dialogs();
    EXPECT_TRUE(error_dialogs().empty());
}

// Runs last in this program: it takes the main window down.
TEST(ShowError, ClosingTheMainWindowDestroysOpenErrorDialogs)
{
    ensure_window();
    show_error("Could not stay", "left open");
    show_error("Could not stay either", "also left open");
    pump_pending();
    ASSERT_EQ(error_dialogs().size(), 2u);

    gtk_widget_destroy(GTK_WIDGET(b.window));
    pump_pending();
    EXPECT_TRUE(error_dialogs().empty());
}

} // namespace

int main(int argc, char **argv)
{
    return run_tests(argc, argv);
}
