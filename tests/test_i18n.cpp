// The window's texts come from the "korvane" catalogues the build makes in its
// po/ folder (KORVANE_LOCALEDIR): main binds the domain to them before GTK
// starts, as the program's own main does with the installed ones, and picks
// German; the progress text is also checked in Russian, whose three plural
// forms German cannot show.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <glib/gi18n.h>
#include <locale.h>
#include <stdio.h>

#include <string>

#include "browse/listing.h"
#include "widgets/file_grid.h"
#include "fixture.h"
#include "ops/commands.h"
#include "ops/transfer.h"

// glibc caches each looked-up text per locale, and a new LANGUAGE alone does
// not change the locale: bumping this counter is gettext's way to drop the cache.
extern "C" int _nl_msg_cat_cntr;

namespace {

struct Translation {
    const char *english;
    const char *german;
};

// Switches the messages' language for one scope; widgets made before keep theirs.
class Language {
public:
    explicit Language(const char *language) : before_(g_getenv("LANGUAGE"))
    {
        g_setenv("LANGUAGE", language, TRUE);
        ++_nl_msg_cat_cntr;
    }
    ~Language()
    {
        g_setenv("LANGUAGE", before_.c_str(), TRUE);
        ++_nl_msg_cat_cntr;
    }
    Language(const Language &) = delete;
    Language &operator=(const Language &) = delete;

private:
    std::string before_;
};

std::string tooltip(GtkWidget *widget)
{
    g_autofree char *text = gtk_widget_get_tooltip_text(widget);
    return text != nullptr ? text : "";
}

// Every label's text under `widget`, also in the popovers and menus of its menu buttons.
std::vector<std::string> label_texts(GtkWidget *widget)
{
    std::vector<std::string> texts;
    std::function<void(GtkWidget *)> collect = [&](GtkWidget *w) {
        if (GTK_IS_LABEL(w))
            texts.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
        if (GTK_IS_MENU_BUTTON(w) && gtk_menu_button_get_popup(GTK_MENU_BUTTON(w)) != nullptr)
            collect(GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(w))));
        if (GTK_IS_CONTAINER(w))
            gtk_container_foreach(
                GTK_CONTAINER(w),
                [](GtkWidget *child, gpointer data) {
                    (*static_cast<std::function<void(GtkWidget *)> *>(data))(child);
                },
                &collect);
    };
    collect(widget);
    return texts;
}

bool contains(const std::vector<std::string> &texts, const std::string &text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string button_label(GtkDialog *dialog, int response)
{
    GtkWidget *button = gtk_dialog_get_widget_for_response(dialog, response);
    const char *label = GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
    return label != nullptr ? label : "";
}

// The fixture finds the progress dialog by its English title; here it has another.
GtkWidget *progress_dialog()
{
    GtkWidget *found = nullptr;
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next)
        if (GTK_IS_DIALOG(l->data) && !GTK_IS_MESSAGE_DIALOG(l->data) &&
            progress_bar(GTK_WIDGET(l->data)) != nullptr)
            found = GTK_WIDGET(l->data);
    return found;
}

TEST(Translations, ToolbarTooltipsAreTranslated)
{
    // Without this the built catalogue or the locale set-up is broken, not the window.
    ASSERT_STREQ(g_dgettext(GETTEXT_PACKAGE, "Back"), "Zurück")
        << "no German catalogue in " << g_getenv("KORVANE_LOCALEDIR");

    ensure_window();
    GtkWidget *path_button = nullptr;
    g_autoptr(GList) children = gtk_container_get_children(
        GTK_CONTAINER(gtk_widget_get_parent(GTK_WIDGET(b.location_entry))));
    if (children != nullptr)
        path_button = GTK_WIDGET(children->data);
    ASSERT_TRUE(GTK_IS_BUTTON(path_button));

    const struct {
        GtkWidget *button;
        Translation text;
    } cases[] = {
        {GTK_WIDGET(b.back_button), {"Back", "Zurück"}},
        {GTK_WIDGET(b.forward_button), {"Forward", "Vorwärts"}},
        {path_button, {"Path ancestors", "Übergeordnete Ordner"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tooltip(c.button), c.text.german) << c.text.english;
}

TEST(Translations, MenuSidebarAndColumnsAreTranslated)
{
    ensure_window();
    std::vector<std::string> texts = label_texts(GTK_WIDGET(b.window));
    for (int i = 0; i < file_grid_get_n_list_columns(b.list_view); i++)
        texts.emplace_back(file_grid_get_column_title(b.list_view, i));

    // Only texts whose German differs from the English prove anything here.
    constexpr Translation shown[] = {
        // The window menu.
        {"Grid View", "Rasteransicht"},
        {"List View", "Listenansicht"},
        {"New Folder\u2026", "Neuer Ordner \u2026"},
        {"Paste", "Einfügen"},
        {"Properties", "Eigenschaften"},
        {"Open in Terminal", "Im Terminal öffnen"},
        // The sidebar.
        {"Home", "Persönlicher Ordner"},
        {"Trash", "Papierkorb"},
        // The list view's column titles.
        {"Size", "Größe"},
        {"Modified", "Geändert"},
    };
    for (const auto &t : shown) {
        EXPECT_TRUE(contains(texts, t.german)) << t.german;
        EXPECT_FALSE(contains(texts, t.english)) << t.english;
    }
}

TEST(Translations, NameDialogIsTranslated)
{
    ensure_window();
    struct Seen {
        std::string title, cancel, create;
        bool answered = false;
    } seen;
    // The dialog runs its own modal loop, so it is read and closed from inside it.
    guint source = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            auto *found = static_cast<Seen *>(data);
            g_autoptr(GList) toplevels = gtk_window_list_toplevels();
            for (GList *l = toplevels; l != nullptr; l = l->next) {
                if (!GTK_IS_DIALOG(l->data) || GTK_IS_MESSAGE_DIALOG(l->data) ||
                    !gtk_widget_get_visible(GTK_WIDGET(l->data)))
                    continue;
                auto *dialog = GTK_DIALOG(l->data);
                found->title = gtk_window_get_title(GTK_WINDOW(dialog));
                found->cancel = button_label(dialog, GTK_RESPONSE_CANCEL);
                found->create = button_label(dialog, GTK_RESPONSE_OK);
                found->answered = true;
                gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        &seen);
    action(nullptr, GINT_TO_POINTER(ACTION_NEW_FOLDER));
    if (!seen.answered)
        g_source_remove(source);

    ASSERT_TRUE(seen.answered) << "no name dialog";
    EXPECT_EQ(seen.title, "Neuer Ordner");
    EXPECT_EQ(seen.cancel, "Abbrechen");
    EXPECT_EQ(seen.create, "Erstellen");
}

// The noun of the progress text follows the count of all items: Russian picks
// one of three forms (1 and 21, 3, 5 and 11), German one of two.
TEST(Translations, ProgressTextHasThePluralOfTheItemCount)
{
    ensure_window();
    const struct {
        const char *language;
        guint items;
        const char *title, *cancel, *progress;
    } cases[] = {
        {"de", 1, "Dateien werden kopiert", "Abbrechen", "0 von 1 Element verarbeitet"},
        {"de", 3, "Dateien werden kopiert", "Abbrechen", "0 von 3 Elementen verarbeitet"},
        {"ru", 1, "Копирование файлов", "Отмена", "Обработано 0, всего 1 элемент"},
        {"ru", 3, "Копирование файлов", "Отмена", "Обработано 0, всего 3 элемента"},
        {"ru", 5, "Копирование файлов", "Отмена", "Обработано 0, всего 5 элементов"},
        {"ru", 11, "Копирование файлов", "Отмена", "Обработано 0, всего 11 элементов"},
        {"ru", 21, "Копирование файлов", "Отмена", "Обработано 0, всего 21 элемент"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + ", " + std::to_string(c.items) + " items");
        TempDir source("source"), destination("destination");
        g_autoptr(GPtrArray) files = g_ptr_array_new_with_free_func(g_object_unref);
        for (guint i = 0; i < c.items; i++) {
            std::string name = "file" + std::to_string(i);
            source.file(name, name);
            g_ptr_array_add(files, g_file_new_for_path((source / name).c_str()));
        }
        ASSERT_TRUE(load_and_wait(destination.path, 0));

        {
            Language language(c.language);
            start_transfer(files, TRANSFER_COPY);
        }
        // The dialog shows the text at once, before the worker has copied anything.
        GtkWidget *dialog = progress_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), c.title);
        EXPECT_EQ(button_label(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL), c.cancel);
        const char *progress = gtk_progress_bar_get_text(progress_bar(dialog));
        EXPECT_STREQ(progress, c.progress);
        ASSERT_TRUE(pump_until([] { return progress_dialog() == nullptr; }, 60000));
    }
}

} // namespace

int main(int argc, char **argv)
{
    const char *localedir = g_getenv("KORVANE_LOCALEDIR");
    if (localedir == nullptr || *localedir == '\0') {
        fprintf(stderr, "KORVANE_LOCALEDIR must name the build's po folder\n");
        return 1;
    }
    // LANGUAGE outranks the session's LC_ALL=C.UTF-8 for messages (not under plain "C").
    g_setenv("LANGUAGE", "de", TRUE);
    setlocale(LC_ALL, "");
    bindtextdomain(GETTEXT_PACKAGE, localedir);
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    textdomain(GETTEXT_PACKAGE);
    return run_tests(argc, argv);
}
