// Helpers of the places tests: the pin list and file and the sidebar's rows.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "fixture_input.h"
#include "fixture_menus.h"
#include "places/pins.h"
#include "places/sidebar.h"

inline std::string home_uri()
{
    return uri_of(g_get_home_dir());
}

inline std::vector<std::string> pins()
{
    std::vector<std::string> list;
    for (guint i = 0; i < b.pins->len; i++)
        list.emplace_back(static_cast<const char *>(g_ptr_array_index(b.pins, i)));
    return list;
}

// Declared after the temporary folders of a scope, so that it runs before
// they go: the view is back on the home folder, and no listing or refresh of
// a temporary folder can report its disappearance in a later test.
struct BackHome {
    BackHome() = default;
    BackHome(const BackHome &) = delete;
    BackHome &operator=(const BackHome &) = delete;
    ~BackHome()
    {
        int entries = 0;
        if (GDir *dir = g_dir_open(g_get_home_dir(), 0, nullptr)) {
            while (g_dir_read_name(dir) != nullptr)
                entries++;
            g_dir_close(dir);
        }
        load_and_wait(g_get_home_dir(), entries);
    }
};

// Replaces the list in memory only.
inline void set_pin_list(const std::vector<std::string> &list)
{
    g_ptr_array_set_size(b.pins, 0);
    for (const auto &uri : list)
        g_ptr_array_add(b.pins, g_strdup(uri.c_str()));
}

inline std::string pin_file_path()
{
    g_autofree char *path = pins_path();
    return path;
}

inline std::string config_dir()
{
    return std::string(g_get_user_config_dir()) + "/korvane";
}

// The pins file's content, or "<missing>".
inline std::string pin_file()
{
    g_autofree char *text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(pin_file_path().c_str(), &text, &length, nullptr))
        return "<missing>";
    return std::string(text, length);
}

inline void write_pin_file(const std::string &text)
{
    g_mkdir_with_parents(config_dir().c_str(), 0700);
    ASSERT_TRUE(g_file_set_contents(pin_file_path().c_str(), text.data(),
                                    static_cast<gssize>(text.size()), nullptr));
}

inline std::string lines(const std::vector<std::string> &list)
{
    std::string text;
    for (const auto &line : list)
        text += line + "\n";
    return text;
}

// A regular file where the "korvane" directory belongs: every save fails,
// even for root. The directory comes back at the end of the scope.
struct BrokenConfig {
    std::string dir = config_dir();
    std::string aside = config_dir() + ".aside";
    BrokenConfig()
    {
        if (access(dir.c_str(), F_OK) == 0)
            g_assert(rename(dir.c_str(), aside.c_str()) == 0);
        g_assert(g_file_set_contents(dir.c_str(), "", 0, nullptr));
    }
    ~BrokenConfig()
    {
        unlink(dir.c_str());
        if (access(aside.c_str(), F_OK) == 0)
            rename(aside.c_str(), dir.c_str());
    }
    BrokenConfig(const BrokenConfig &) = delete;
    BrokenConfig &operator=(const BrokenConfig &) = delete;
};

// The rows made now, top to bottom: those of the box, and in place of the
// list of pins the pinned rows it has made (all of them, for a few pins).
inline std::vector<GtkWidget *> place_rows()
{
    std::vector<GtkWidget *> rows;
    for (GtkWidget *row : children(GTK_WIDGET(b.places_box))) {
        if (!LAZY_IS_LIST(row)) {
            rows.push_back(row);
            continue;
        }
        for (GtkWidget *pinned : children(row))
            rows.push_back(pinned);
    }
    return rows;
}

inline GtkWidget *main_button(GtkWidget *row)
{
    return children(row).at(0);
}

// The eject button of a row, or null.
inline GtkWidget *eject_button(GtkWidget *row)
{
    auto parts = children(row);
    return parts.size() > 1 ? parts[1] : nullptr;
}

inline GtkWidget *sidebar_scroller()
{
    GtkWidget *viewport = gtk_widget_get_parent(GTK_WIDGET(b.places_box));
    return gtk_widget_get_parent(viewport);
}

// The sidebar as seen by the user: label, icon name ("" without an image or
// for a non-themed icon) and the eject button's tooltip ("" without one).
struct Place {
    std::string label;
    std::string icon;
    std::string eject;
    bool operator==(const Place &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Place &place)
{
    return out << "{" << place.label << ", " << place.icon << ", " << place.eject << "}";
}

inline Place describe(GtkWidget *row)
{
    Place place;
    auto content = children(gtk_bin_get_child(GTK_BIN(main_button(row))));
    for (GtkWidget *part : content) {
        if (GTK_IS_LABEL(part))
            place.label = gtk_label_get_text(GTK_LABEL(part));
        if (GTK_IS_IMAGE(part)) {
            GIcon *icon = nullptr;
            gtk_image_get_gicon(GTK_IMAGE(part), &icon, nullptr);
            if (G_IS_THEMED_ICON(icon))
                place.icon = g_themed_icon_get_names(G_THEMED_ICON(icon))[0];
            else
                place.icon = icon != nullptr ? "<icon>" : "";
        }
    }
    if (GtkWidget *eject = eject_button(row)) {
        g_autofree char *tooltip = gtk_widget_get_tooltip_text(eject);
        place.eject = tooltip != nullptr ? tooltip : "<no tooltip>";
    }
    return place;
}

inline std::vector<Place> places()
{
    std::vector<Place> list;
    for (GtkWidget *row : place_rows())
        list.push_back(describe(row));
    return list;
}

inline std::vector<std::string> place_labels()
{
    std::vector<std::string> list;
    for (const auto &place : places())
        list.push_back(place.label);
    return list;
}

// Waits until every sidebar row has been laid out.
inline bool sidebar_laid_out()
{
    return pump_until([] {
        for (GtkWidget *row : place_rows())
            if (!gtk_widget_get_mapped(row) || gtk_widget_get_allocated_height(row) <= 1)
                return false;
        return true;
    });
}
