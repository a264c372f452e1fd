#include "app/main_window.h"
#include "app/speech.h"

#include <glib/gi18n.h>

#include "core/browser_state.h"
#include "browse/cells.h"
#include "widgets/file_grid.h"
#include "browse/listing.h"
#include "browse/name_order.h"
#include "browse/name_renderer.h"
#include "browse/navigation.h"
#include "browse/type_ahead.h"
#include "browse/views.h"
#include "ops/commands.h"
#include "ops/shortcuts.h"
#include "places/pin_dnd.h"
#include "places/pins.h"
#include "places/sidebar.h"

#include <initializer_list>

namespace {

GtkButton *toolbar_button(const char *icon_name, const char *tooltip)
{
    auto *button = GTK_BUTTON(gtk_button_new_from_icon_name(icon_name, GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_tooltip_text(GTK_WIDGET(button), tooltip);
    // An icon alone has no name to read out: the tooltip is what it does.
    set_accessible_name(GTK_WIDGET(button), tooltip);
    gtk_button_set_relief(button, GTK_RELIEF_NONE);
    // A click leaves the keys where they were; Tab still reaches the button.
    gtk_widget_set_focus_on_click(GTK_WIDGET(button), FALSE);
    return button;
}

GtkWidget *window_menu()
{
    GtkWidget *menu = gtk_menu_new();
    GtkWidget *grid_item = gtk_radio_menu_item_new_with_label(nullptr, _("Grid View"));
    GtkWidget *list_item = gtk_radio_menu_item_new_with_label_from_widget(
        GTK_RADIO_MENU_ITEM(grid_item), _("List View"));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), grid_item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), list_item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    g_signal_connect(grid_item, "toggled", G_CALLBACK(change_view), const_cast<char *>("grid"));
    g_signal_connect(list_item, "toggled", G_CALLBACK(change_view), const_cast<char *>("list"));

    for (int code : {ACTION_NEW_FOLDER, ACTION_PASTE, ACTION_PROPERTIES, ACTION_TERMINAL}) {
        GtkWidget *item = gtk_menu_item_new_with_label(_(action_labels[code]));
        show_command_key(GTK_MENU_ITEM(item), code);
        g_signal_connect(item, "activate", G_CALLBACK(action), GINT_TO_POINTER(code));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }

    gtk_widget_show_all(menu);
    return menu;
}

GtkWidget *build_list_view()
{
    b.list_view = FILE_GRID(file_grid_new_list());
    file_grid_set_selection_mode(b.list_view, GTK_SELECTION_MULTIPLE);
    file_grid_set_describe_func(b.list_view, row_kind);

    /* Translators: a column title of the list view, as "Size" and "Modified" are. */
    int name = file_grid_append_column(b.list_view, _("Name"), COL_NAME, -1);
    auto *name_cells = GTK_CELL_LAYOUT(file_grid_get_column_area(b.list_view, name));
    b.list_pixbuf = GTK_CELL_RENDERER_PIXBUF(gtk_cell_renderer_pixbuf_new());
    b.list_name_text = GTK_CELL_RENDERER_TEXT(gtk_cell_renderer_text_new());
    gtk_cell_layout_pack_start(name_cells, GTK_CELL_RENDERER(b.list_pixbuf), FALSE);
    gtk_cell_layout_pack_start(name_cells, GTK_CELL_RENDERER(b.list_name_text), TRUE);
    gtk_cell_layout_set_cell_data_func(name_cells, GTK_CELL_RENDERER(b.list_pixbuf), row_icon,
                                       nullptr, nullptr);
    gtk_cell_layout_set_cell_data_func(name_cells, GTK_CELL_RENDERER(b.list_name_text), row_name,
                                       nullptr, nullptr);
    g_object_set(b.list_name_text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);

    b.list_size_text = GTK_CELL_RENDERER_TEXT(gtk_cell_renderer_text_new());
    b.list_modified_text = GTK_CELL_RENDERER_TEXT(gtk_cell_renderer_text_new());
    int size = file_grid_append_column(b.list_view, _("Size"), COL_SIZE, 92);
    int modified = file_grid_append_column(
        /* Translators: column title: the date and time the file was last changed. */
        b.list_view, _("Modified"), COL_MODIFIED, 150);
    struct Detail {
        int column;
        GtkCellRendererText *cell;
        int model_column;
    };
    for (Detail d : {Detail{size, b.list_size_text, COL_SIZE},
                     Detail{modified, b.list_modified_text, COL_MODIFIED}}) {
        auto *cells = GTK_CELL_LAYOUT(file_grid_get_column_area(b.list_view, d.column));
        gtk_cell_layout_pack_start(cells, GTK_CELL_RENDERER(d.cell), TRUE);
        gtk_cell_layout_set_cell_data_func(cells, GTK_CELL_RENDERER(d.cell), row_details,
                                           GINT_TO_POINTER(d.model_column), nullptr);
    }
    gtk_widget_set_has_tooltip(GTK_WIDGET(b.list_view), TRUE);
    g_signal_connect(b.list_view, "query-tooltip", G_CALLBACK(row_tooltip), nullptr);

    order_names(b.store);
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(b.store), COL_NAME, GTK_SORT_ASCENDING);

    GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroller), GTK_WIDGET(b.list_view));
    return scroller;
}

GtkWidget *build_grid_view()
{
    b.grid_view = FILE_GRID(file_grid_new());
    gtk_widget_set_has_tooltip(GTK_WIDGET(b.grid_view), TRUE);
    file_grid_set_describe_func(b.grid_view, row_kind);
    g_signal_connect(b.grid_view, "query-tooltip", G_CALLBACK(item_tooltip), nullptr);
    file_grid_set_model(b.grid_view, GTK_TREE_MODEL(b.store));
    file_grid_set_selection_mode(b.grid_view, GTK_SELECTION_MULTIPLE);
    file_grid_set_item_width(b.grid_view, 96);
    file_grid_set_margin(b.grid_view, 10);
    file_grid_set_column_spacing(b.grid_view, 6);
    file_grid_set_row_spacing(b.grid_view, 8);

    auto *layout = GTK_CELL_LAYOUT(b.grid_view);
    b.grid_pixbuf = GTK_CELL_RENDERER_PIXBUF(gtk_cell_renderer_pixbuf_new());
    g_object_set(b.grid_pixbuf, "stock-size", GTK_ICON_SIZE_DIALOG, "xalign", 0.5, nullptr);
    gtk_cell_layout_pack_start(layout, GTK_CELL_RENDERER(b.grid_pixbuf), FALSE);
    gtk_cell_layout_set_cell_data_func(layout, GTK_CELL_RENDERER(b.grid_pixbuf), grid_icon,
                                       nullptr, nullptr);

    b.grid_text = GTK_CELL_RENDERER_TEXT(name_renderer_new());
    g_object_set(b.grid_text, "alignment", PANGO_ALIGN_CENTER, "xalign", 0.5, "wrap-mode",
                 PANGO_WRAP_WORD_CHAR, "wrap-width", 96, "ellipsize", PANGO_ELLIPSIZE_END,
                 nullptr);
    // Every item of the grid has the size these fixed sizes give, so its
    // layout is arithmetic and no name is measured.
    gtk_cell_renderer_set_fixed_size(GTK_CELL_RENDERER(b.grid_pixbuf), 48, 48);
    gtk_cell_renderer_set_fixed_size(GTK_CELL_RENDERER(b.grid_text), 96, -1);
    size_grid_text(b.grid_view);
    g_signal_connect(b.grid_view, "style-updated", G_CALLBACK(size_grid_text), nullptr);
    gtk_cell_layout_pack_start(layout, GTK_CELL_RENDERER(b.grid_text), FALSE);
    gtk_cell_layout_set_cell_data_func(layout, GTK_CELL_RENDERER(b.grid_text), grid_name, nullptr,
                                       nullptr);

    GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroller), GTK_WIDGET(b.grid_view));
    return scroller;
}

// The process can outlive its window (a transfer finishing its item, or a
// later launch arriving meanwhile): nothing may reach the destroyed widgets,
// and the next request builds a new window from nothing.
void window_destroyed(GtkWidget *, gpointer)
{
    // First, so that whatever the teardown sets off already sees the window gone.
    g_cancellable_cancel(b.window_cancellable);
    g_clear_object(&b.window_cancellable);
    stop_listing();
    stop_places();
    // The model, the icon set and the pins go with the window's object data.
    b.store = nullptr;
    b.icons = nullptr;
    b.pins = nullptr;
    b.list_view = nullptr;
    b.grid_view = nullptr;
    b.view_stack = nullptr;
    b.places_box = nullptr;
    b.location_entry = nullptr;
    b.status_label = nullptr;
    b.back_button = nullptr;
    b.forward_button = nullptr;
    b.grid_pixbuf = nullptr;
    b.grid_text = nullptr;
    b.list_pixbuf = nullptr;
    b.list_name_text = nullptr;
    b.list_size_text = nullptr;
    b.list_modified_text = nullptr;
    g_clear_pointer(&b.history, g_ptr_array_unref);
    b.history_index = 0;
    b.window = nullptr;
}

} // namespace

// Keeps the browser to one window: a later request changes the folder of the existing window and
// brings it to the front. A new window needs no load() here, since create_window() does that
// itself.
void show_location(GtkApplication *application, GFile *location)
{
    if (b.window == nullptr) {
        create_window(application, location);
        return;
    }
    load(location, TRUE);
    gtk_window_present(GTK_WINDOW(b.window));
}

void create_window(GtkApplication *application, GFile *first)
{
    b.window = GTK_APPLICATION_WINDOW(gtk_application_window_new(application));
    b.window_cancellable = g_cancellable_new();
    auto *window = GTK_WINDOW(b.window);
    gtk_window_set_default_size(window, 620, 380);
    /* Translators: the program's name, shown as the window title. */
    gtk_window_set_title(window, _("Korvane"));
    // Before the menus, which show the keys.
    add_shortcuts(b.window);

    GtkWidget *header = gtk_header_bar_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(header), "toolbar");

    /* Translators: tooltips of the buttons that go back and forth in the history of visited
       folders. */
    b.back_button = toolbar_button("go-previous-symbolic", _("Back"));
    b.forward_button = toolbar_button("go-next-symbolic", _("Forward"));
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), GTK_WIDGET(b.back_button));
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), GTK_WIDGET(b.forward_button));
    g_signal_connect(b.back_button, "clicked", G_CALLBACK(navigate), GINT_TO_POINTER(-1));
    g_signal_connect(b.forward_button, "clicked", G_CALLBACK(navigate), GINT_TO_POINTER(+1));

    GtkWidget *location_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    /* Translators: tooltip of the button that lists the folders that contain the shown one. */
    GtkButton *path_button = toolbar_button("folder-symbolic", _("Path ancestors"));
    b.location_entry = GTK_ENTRY(gtk_entry_new());
    gtk_entry_set_width_chars(b.location_entry, 29);
    /* Translators: what a screen reader calls the entry that shows and takes the folder's location. */
    set_accessible_name(GTK_WIDGET(b.location_entry), _("Location"));
    gtk_box_pack_start(GTK_BOX(location_box), GTK_WIDGET(path_button), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(location_box), GTK_WIDGET(b.location_entry), TRUE, TRUE, 0);
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), location_box);
    g_signal_connect(path_button, "clicked", G_CALLBACK(path_menu), nullptr);
    g_signal_connect(b.location_entry, "activate", G_CALLBACK(typed), nullptr);

    GtkWidget *menu_button = gtk_menu_button_new();
    gtk_button_set_relief(GTK_BUTTON(menu_button), GTK_RELIEF_NONE);
    gtk_widget_set_focus_on_click(menu_button, FALSE);
    gtk_button_set_image(GTK_BUTTON(menu_button),
                         gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(menu_button), window_menu());
    /* Translators: what a screen reader calls the button of the window's menu. */
    set_accessible_name(menu_button, _("Menu"));
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), menu_button);

    GtkWidget *main_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget *paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    GtkWidget *sidebar = gtk_scrolled_window_new(nullptr, nullptr);
    b.places_box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 2));
    gtk_widget_set_margin_top(GTK_WIDGET(b.places_box), 8);
    gtk_container_add(GTK_CONTAINER(sidebar), GTK_WIDGET(b.places_box));
    gtk_drag_dest_set(sidebar, GTK_DEST_DEFAULT_DROP, pin_targets, 1, GDK_ACTION_COPY);
    g_signal_connect(sidebar, "drag-motion", G_CALLBACK(pin_drag_motion), nullptr);
    g_signal_connect(sidebar, "drag-data-received", G_CALLBACK(pin_drop), nullptr);
    gtk_paned_pack1(GTK_PANED(paned), sidebar, FALSE, FALSE);
    gtk_paned_set_position(GTK_PANED(paned), 154);
    // The divider takes the focus (F8 moves it), so it needs a name.
    /* Translators: what a screen reader calls the divider between the sidebar and the files. */
    set_accessible_name(paned, _("Sidebar width"));
    quiet_divider(GTK_PANED(paned));
    // The rows and the views inside take the focus; their scrollers need not.
    gtk_widget_set_can_focus(sidebar, FALSE);

    b.store = gtk_list_store_new(COL_COUNT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_BOOLEAN,
                                 G_TYPE_UINT64, G_TYPE_UINT64, G_TYPE_ICON);
    g_object_set_data_full(G_OBJECT(window), "file-model", b.store, g_object_unref);
    b.icons = g_hash_table_new_full(g_icon_hash, reinterpret_cast<GEqualFunc>(g_icon_equal), g_object_unref, nullptr);
    g_object_set_data_full(G_OBJECT(window), "file-icons", b.icons,
                           reinterpret_cast<GDestroyNotify>(g_hash_table_unref));

    b.grid_zoom = 2;
    b.list_zoom = 1;

    GtkWidget *list_scroller = build_list_view();
    b.view_stack = GTK_STACK(gtk_stack_new());
    gtk_stack_add_named(b.view_stack, list_scroller, "list");
    GtkWidget *grid_scroller = build_grid_view();
    gtk_stack_add_named(b.view_stack, grid_scroller, "grid");
    gtk_widget_show_all(grid_scroller);
    gtk_stack_set_visible_child_name(b.view_stack, "grid");
    for (GtkWidget *scroller : {list_scroller, grid_scroller})
        gtk_widget_set_can_focus(scroller, FALSE);
    /* Translators: what a screen reader calls the view of the folder's files, in either mode. */
    set_accessible_name(GTK_WIDGET(b.grid_view), _("Files"));
    set_accessible_name(GTK_WIDGET(b.list_view), _("Files"));

    gtk_paned_pack2(GTK_PANED(paned), GTK_WIDGET(b.view_stack), TRUE, FALSE);
    gtk_box_pack_start(GTK_BOX(main_box), paned, TRUE, TRUE, 0);
    b.status_label = GTK_LABEL(gtk_label_new(""));
    gtk_widget_set_no_show_all(GTK_WIDGET(b.status_label), TRUE);
    gtk_box_pack_start(GTK_BOX(main_box), spoken_status_bar(b.status_label), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(main_box), header, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), main_box);

    file_grid_enable_model_drag_source(b.grid_view, GDK_BUTTON1_MASK, pin_targets, 1,
                                       GDK_ACTION_COPY);
    file_grid_enable_model_drag_source(b.list_view, GDK_BUTTON1_MASK, pin_targets, 1,
                                       GDK_ACTION_COPY);
    g_signal_connect(b.grid_view, "drag-data-get", G_CALLBACK(pin_drag_data), nullptr);
    g_signal_connect(b.list_view, "drag-data-get", G_CALLBACK(pin_drag_data), nullptr);
    g_signal_connect(b.grid_view, "item-activated", G_CALLBACK(grid_activated), nullptr);
    // Before the menus, which keep the click from the views.
    for (FileGrid *view : {b.grid_view, b.list_view})
        for (const char *signal : {"button-press-event", "focus-out-event"})
            g_signal_connect(view, signal, G_CALLBACK(type_ahead_interrupted), nullptr);
    g_signal_connect(b.grid_view, "button-press-event", G_CALLBACK(context), nullptr);
    g_signal_connect(b.list_view, "item-activated", G_CALLBACK(grid_activated), nullptr);
    g_signal_connect(b.grid_view, "popup-menu", G_CALLBACK(context_key), nullptr);
    g_signal_connect(b.list_view, "popup-menu", G_CALLBACK(context_key), nullptr);
    g_signal_connect(b.grid_view, "key-press-event", G_CALLBACK(type_ahead), nullptr);
    g_signal_connect(b.list_view, "key-press-event", G_CALLBACK(type_ahead), nullptr);
    g_signal_connect(b.list_view, "button-press-event", G_CALLBACK(context), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(window_destroyed), nullptr);

    g_clear_pointer(&b.history, g_ptr_array_unref);
    b.history = g_ptr_array_new_with_free_func(g_object_unref);
    b.pins = g_ptr_array_new_with_free_func(g_free);
    g_object_set_data_full(G_OBJECT(window), "pins", b.pins,
                           reinterpret_cast<GDestroyNotify>(g_ptr_array_unref));
    read_pins();

    watch_places();

    listen_for_listings([](gpointer) { place_cursor(); }, nullptr);
    load(first, TRUE);
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_widget_grab_focus(GTK_WIDGET(b.grid_view));
}

// Runs for a launch without files. If a window is already open, it moves to the home folder and no
// second one appears.
void app_activate(GApplication *application, gpointer)
{
    g_autoptr(GFile) home = g_file_new_for_path(g_get_home_dir());
    show_location(GTK_APPLICATION(application), home);
}

// One window shows one folder, so only the first location is used: given three, the second and
// third are ignored.
void app_open(GApplication *application, GFile **files, gint n_files, const gchar *, gpointer)
{
    if (n_files == 0)
        return;
    show_location(GTK_APPLICATION(application), files[0]);
}
