// The window's texts come from the "korvane" catalogue of the user's language.
// main builds a German test catalogue and binds the domain to it before GTK
// starts, as the program's own main does with the installed catalogues.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <glib/gi18n.h>
#include <locale.h>

#include <string>

#include "fixture.h"

namespace {

struct Translation {
    const char *english;
    const char *german;
};

constexpr Translation translations[] = {
    {"Back", "Zurück"},
    {"Forward", "Vorwärts"},
    {"Path ancestors", "Übergeordnete Ordner"},
    {"Grid View", "Rasteransicht"},
    {"Home", "Persönlicher Ordner"},
};

std::string catalogue_source()
{
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    for (const auto &t : translations)
        po += std::string("\nmsgid \"") + t.english + "\"\nmsgstr \"" + t.german + "\"\n";
    return po;
}

// Writes the catalogue as LOCALEDIR/de/LC_MESSAGES/korvane.mo with msgfmt.
void build_catalogue(const TempDir &localedir)
{
    localedir.folder("de/LC_MESSAGES");
    localedir.file("de.po", catalogue_source());
    std::string po = localedir / "de.po";
    std::string mo = localedir / "de/LC_MESSAGES/" GETTEXT_PACKAGE ".mo";
    const char *argv[] = {"msgfmt", "--check", "-o", mo.c_str(), po.c_str(), nullptr};
    int status = 0;
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, nullptr, nullptr, &status, &error) ||
        !g_spawn_check_wait_status(status, &error))
        g_error("msgfmt failed: %s", error->message);
}

std::string tooltip(GtkWidget *widget)
{
    g_autofree char *text = gtk_widget_get_tooltip_text(widget);
    return text != nullptr ? text : "";
}

TEST(Translations, ToolbarTooltipsAreTranslated)
{
    // Without this the catalogue or the locale set-up is broken, not the window.
    ASSERT_STREQ(g_dgettext(GETTEXT_PACKAGE, "Back"), "Zurück");

    ensure_window();
    GtkWidget *path_button = nullptr;
    g_autoptr(GList) children = gtk_container_get_children(
        GTK_CONTAINER(gtk_widget_get_parent(GTK_WIDGET(b.location_entry))));
    if (children != nullptr)
        path_button = GTK_WIDGET(children->data);
    ASSERT_TRUE(GTK_IS_BUTTON(path_button));

    GtkWidget *buttons[] = {GTK_WIDGET(b.back_button), GTK_WIDGET(b.forward_button), path_button};
    for (size_t i = 0; i < G_N_ELEMENTS(buttons); i++)
        EXPECT_EQ(tooltip(buttons[i]), translations[i].german) << translations[i].english;
}

TEST(Translations, MenuAndSidebarAreTranslated)
{
    ensure_window();
    std::vector<std::string> texts;
    std::function<void(GtkWidget *)> collect = [&](GtkWidget *widget) {
        if (GTK_IS_LABEL(widget))
            texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
        if (GTK_IS_MENU_BUTTON(widget))
            collect(GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(widget))));
        if (GTK_IS_CONTAINER(widget))
            gtk_container_foreach(GTK_CONTAINER(widget),
                                  [](GtkWidget *child, gpointer data) {
                                      (*static_cast<std::function<void(GtkWidget *)> *>(data))(child);
                                  },
                                  &collect);
    };
    collect(GTK_WIDGET(b.window));
    for (const char *german : {"Rasteransicht", "Persönlicher Ordner"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), german), texts.end()) << german;
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Grid View"), texts.end());
}

} // namespace

int main(int argc, char **argv)
{
    TempDir localedir("locale");
    build_catalogue(localedir);
    // LANGUAGE outranks the session's LC_ALL=C.UTF-8 for messages (not under plain "C").
    g_setenv("LANGUAGE", "de", TRUE);
    setlocale(LC_ALL, "");
    bindtextdomain(GETTEXT_PACKAGE, localedir.path.c_str());
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    textdomain(GETTEXT_PACKAGE);
    return run_tests(argc, argv);
}
