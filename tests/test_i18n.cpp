// The window's texts come from the "korvane" catalogues the build makes in its
// po/ folder (KORVANE_LOCALEDIR): main binds the domain to them before GTK
// starts, as the program's own main does with the installed ones, and picks
// German; the progress text is also checked in Russian and Arabic, whose
// plural forms German cannot show. The direction of the window is checked in
// processes of their own that start in another language, since GLib decides
// once per process whether anything is translated.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <glib/gi18n.h>
#include <locale.h>
#include <stdio.h>

#include <string>

#include "app/text_direction.h"
#include "browse/listing.h"
#include "widgets/file_grid.h"
#include "fixture.h"
#include "ops/commands.h"
#include "ops/name_dialog.h"
#include "ops/properties.h"
#include "ops/transfer.h"
#include "places/sidebar.h"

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

// The sidebar's own words (Home, Trash, Downloads) show whole in every
// language shipped: each label has at least the width it asks for. Fonts do
// not matter, as the label is measured against itself.
TEST(Translations, TheSidebarShowsItsOwnWordsWholeInEveryLanguage)
{
    ensure_window();
    std::vector<std::string> languages;
    g_autoptr(GDir) dir = g_dir_open(g_getenv("KORVANE_LOCALEDIR"), 0, nullptr);
    ASSERT_NE(dir, nullptr);
    while (const char *name = g_dir_read_name(dir)) {
        g_autofree char *catalogue = g_build_filename(
            g_getenv("KORVANE_LOCALEDIR"), name, "LC_MESSAGES", GETTEXT_PACKAGE ".mo", nullptr);
        if (g_file_test(catalogue, G_FILE_TEST_EXISTS))
            languages.emplace_back(name);
    }
    ASSERT_TRUE(contains(languages, "de")) << "no catalogues found";
    for (const std::string &language : languages) {
        SCOPED_TRACE(language);
        std::vector<std::string> words;
        {
            Language scope(language.c_str());
            for (const char *word : {"Home", "Trash", "Downloads"})
                words.emplace_back(g_dgettext(GETTEXT_PACKAGE, word));
            places_changed(b.volume_monitor, nullptr, nullptr);
        }
        ASSERT_TRUE(wait_frame(GTK_WIDGET(b.places_box)));
        for (const std::string &word : words) {
            GtkWidget *label = nullptr;
            std::function<void(GtkWidget *)> find = [&](GtkWidget *w) {
                if (GTK_IS_LABEL(w) && gtk_label_get_text(GTK_LABEL(w)) == word)
                    label = w;
                else if (GTK_IS_CONTAINER(w))
                    gtk_container_foreach(
                        GTK_CONTAINER(w),
                        [](GtkWidget *child, gpointer data) {
                            (*static_cast<std::function<void(GtkWidget *)> *>(data))(child);
                        },
                        &find);
            };
            find(GTK_WIDGET(b.places_box));
            ASSERT_NE(label, nullptr) << word;
            int natural = 0;
            gtk_widget_get_preferred_width(label, nullptr, &natural);
            EXPECT_GE(gtk_widget_get_allocated_width(label), natural) << word;
        }
    }
    places_changed(b.volume_monitor, nullptr, nullptr);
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
        // Arabic has six forms: 0, 1, 2, 3 to 10, 11 to 99, and 100 to 102 again as 0.
        {"ar", 1, "جارٍ نسخ الملفات", "إلغاء", "تمت معالجة 0 من 1 عنصر"},
        {"ar", 2, "جارٍ نسخ الملفات", "إلغاء", "تمت معالجة 0 من 2 عنصرين"},
        {"ar", 3, "جارٍ نسخ الملفات", "إلغاء", "تمت معالجة 0 من 3 عناصر"},
        {"ar", 11, "جارٍ نسخ الملفات", "إلغاء", "تمت معالجة 0 من 11 عنصرًا"},
        {"ar", 102, "جارٍ نسخ الملفات", "إلغاء", "تمت معالجة 0 من 102 عنصر"},
        {"he", 1, "קבצים מועתקים", "ביטול", "עובדו 0 מתוך 1 פריט"},
        {"he", 2, "קבצים מועתקים", "ביטול", "עובדו 0 מתוך 2 פריטים"},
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

// Every language with a catalogue in the build, and English.
std::vector<std::string> shipped_languages()
{
    std::vector<std::string> languages = {"en"};
    const char *localedir = g_getenv("KORVANE_LOCALEDIR");
    g_autoptr(GDir) dir = g_dir_open(localedir, 0, nullptr);
    while (const char *name = dir != nullptr ? g_dir_read_name(dir) : nullptr) {
        g_autofree char *mo =
            g_build_filename(localedir, name, "LC_MESSAGES", "korvane.mo", nullptr);
        if (g_file_test(mo, G_FILE_TEST_IS_REGULAR))
            languages.emplace_back(name);
    }
    std::sort(languages.begin(), languages.end());
    return languages;
}

GtkWidget *label_with_class(GtkWidget *widget, const char *style_class)
{
    if (GTK_IS_LABEL(widget) &&
        gtk_style_context_has_class(gtk_widget_get_style_context(widget), style_class))
        return widget;
    GtkWidget *found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        struct Search {
            const char *style_class;
            GtkWidget **found;
        } search = {style_class, &found};
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget *child, gpointer data) {
                auto *s = static_cast<Search *>(data);
                if (*s->found == nullptr)
                    *s->found = label_with_class(child, s->style_class);
            },
            &search);
    }
    return found;
}

// How a title bar as wide as the dialog would show its title: GTK's own title
// bar, with the usual three window buttons, given the dialog's width. The title
// fits when its label gets at least its natural width.
struct TitleFit {
    std::string title;
    int allocated = 0;
    int natural = 0;
};

TitleFit title_fit(GtkWidget *dialog)
{
    TitleFit fit;
    fit.title = gtk_window_get_title(GTK_WINDOW(dialog));
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *bar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), fit.title.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":minimize,maximize,close");
    gtk_window_set_titlebar(GTK_WINDOW(window), bar);
    gtk_widget_show_all(bar);
    int minimum = 0, natural = 0, height = 0;
    gtk_widget_get_preferred_width(bar, &minimum, &natural);
    int width = MAX(gtk_widget_get_allocated_width(dialog), minimum);
    gtk_widget_get_preferred_height_for_width(bar, width, nullptr, &height);
    GtkAllocation allocation = {0, 0, width, height};
    gtk_widget_size_allocate(bar, &allocation);
    if (GtkWidget *label = label_with_class(bar, "title")) {
        fit.allocated = gtk_widget_get_allocated_width(label);
        gtk_widget_get_preferred_width(label, nullptr, &fit.natural);
    }
    gtk_widget_destroy(window);
    return fit;
}

void expect_fits(const TitleFit &fit)
{
    EXPECT_GT(fit.natural, 0) << "no title label for " << fit.title;
    EXPECT_GE(fit.allocated, fit.natural) << "the title \"" << fit.title << "\" is cut";
}

// The visible dialog of the window, leaving out error dialogs.
GtkWidget *open_dialog()
{
    g_autoptr(GList) toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        auto *widget = GTK_WIDGET(l->data);
        if (!GTK_IS_DIALOG(widget) || !gtk_widget_get_visible(widget))
            continue;
        // The Properties window is a message dialog too, with a title of its own.
        if (!GTK_IS_MESSAGE_DIALOG(widget) ||
            g_strcmp0(gtk_window_get_title(GTK_WINDOW(widget)), _("Properties")) == 0)
            return widget;
    }
    return nullptr;
}

// Measures the name dialog from inside its own modal loop, then cancels it.
TitleFit name_dialog_fit(GFile *file)
{
    TitleFit fit;
    guint source = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            GtkWidget *dialog = open_dialog();
            if (dialog == nullptr || gtk_widget_get_allocated_width(dialog) <= 1)
                return G_SOURCE_CONTINUE;
            *static_cast<TitleFit *>(data) = title_fit(dialog);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        },
        &fit);
    name_dialog(file);
    if (fit.title.empty())
        g_source_remove(source);
    return fit;
}

// Window managers draw the title of a dialog as wide as its contents, beside
// their buttons: a dialog is widened to its title in every language shipped.
TEST(Translations, DialogsAreWideEnoughForTheirTitles)
{
    ensure_window();
    TempDir source("source"), destination("destination");
    ASSERT_TRUE(load_and_wait(destination.path, 0));
    for (const std::string &code : shipped_languages()) {
        SCOPED_TRACE(code);
        Language language(code.c_str());

        expect_fits(name_dialog_fit(nullptr));
        std::string name = "file-" + code;
        source.file(name, "x");
        g_autoptr(GFile) file = g_file_new_for_path((source / name).c_str());
        expect_fits(name_dialog_fit(file));

        for (TransferKind kind : {TRANSFER_COPY, TRANSFER_MOVE, TRANSFER_TRASH}) {
            std::string item = name + "-" + std::to_string(kind);
            source.file(item, "x");
            g_autoptr(GPtrArray) files = g_ptr_array_new_with_free_func(g_object_unref);
            g_ptr_array_add(files, g_file_new_for_path((source / item).c_str()));
            start_transfer(files, kind);
            // Shown and sized at once, before the worker has done anything.
            GtkWidget *dialog = progress_dialog();
            ASSERT_NE(dialog, nullptr);
            expect_fits(title_fit(dialog));
            ASSERT_TRUE(pump_until([] { return progress_dialog() == nullptr; }, 60000));
        }

        show_properties(file);
        GtkWidget *properties = nullptr;
        ASSERT_TRUE(pump_until([&] { return (properties = open_dialog()) != nullptr; }));
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_allocated_width(properties) > 1; }));
        expect_fits(title_fit(properties));
        gtk_widget_destroy(properties);
        close_error_dialogs();
    }
}

struct Direction {
    const char *language;
    GtkTextDirection direction;
    // Texts of the window in the language, or in English where none is shipped.
    const char *home, *grid_view;
};

// GTK takes its direction from its own catalogue; for Persian and Urdu there is
// GTK's catalogue but none of the program's, so GLib leaves every text, GTK's
// included, in English: the window still reads right to left.
constexpr Direction directions[] = {
    {"ar", GTK_TEXT_DIR_RTL, "المنزل", "عرض شبكي"},
    {"he", GTK_TEXT_DIR_RTL, "תיקיית הבית", "תצוגת רשת"},
    {"fa", GTK_TEXT_DIR_RTL, "Home", "Grid View"},
    {"ur", GTK_TEXT_DIR_RTL, "Home", "Grid View"},
    {"de", GTK_TEXT_DIR_LTR, "Persönlicher Ordner", "Rasteransicht"},
};

const char *const language_env = "KORVANE_TEST_LANGUAGE";

TEST(Direction, EveryLanguageStartsInItsOwnDirection)
{
    const char *started_in = g_getenv(language_env);
    if (started_in == nullptr) {
        for (const Direction &d : directions) {
            SCOPED_TRACE(d.language);
            run_current_test_alone({{language_env, d.language}});
        }
        return;
    }

    const Direction *expected = nullptr;
    for (const Direction &d : directions)
        if (g_strcmp0(d.language, started_in) == 0)
            expected = &d;
    ASSERT_NE(expected, nullptr) << started_in;
    // GTK's own catalogue for the language is the premise.
    ASSERT_STREQ(dgettext("gtk30", "default:LTR"),
                 expected->direction == GTK_TEXT_DIR_RTL ? "default:RTL" : "default:LTR")
        << "no GTK catalogue for " << started_in;

    follow_gtk_direction();
    ensure_window();
    EXPECT_EQ(gtk_widget_get_default_direction(), expected->direction);
    EXPECT_EQ(gtk_widget_get_direction(GTK_WIDGET(b.window)), expected->direction);
    EXPECT_EQ(gtk_widget_get_direction(GTK_WIDGET(b.places_box)), expected->direction);
    std::vector<std::string> texts = label_texts(GTK_WIDGET(b.window));
    EXPECT_TRUE(contains(texts, expected->home)) << expected->home;
    EXPECT_TRUE(contains(texts, expected->grid_view)) << expected->grid_view;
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
    const char *language = g_getenv(language_env);
    g_setenv("LANGUAGE", language != nullptr ? language : "de", TRUE);
    setlocale(LC_ALL, "");
    bindtextdomain(GETTEXT_PACKAGE, localedir);
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    textdomain(GETTEXT_PACKAGE);
    return run_tests(argc, argv);
}
