#include "app/file_manager_bus.h"

#include <string.h>

#include "core/browser_state.h"
#include "app/main_window.h"
#include "browse/views.h"
#include "ops/properties.h"

namespace {

constexpr const char *bus_name = "org.freedesktop.FileManager1";
constexpr const char *object_path = "/org/freedesktop/FileManager1";
constexpr const char *interface_xml =
    "<node>"
    "  <interface name='org.freedesktop.FileManager1'>"
    "    <method name='ShowFolders'>"
    "      <arg type='as' name='URIs' direction='in'/>"
    "      <arg type='s' name='StartupId' direction='in'/>"
    "    </method>"
    "    <method name='ShowItems'>"
    "      <arg type='as' name='URIs' direction='in'/>"
    "      <arg type='s' name='StartupId' direction='in'/>"
    "    </method>"
    "    <method name='ShowItemProperties'>"
    "      <arg type='as' name='URIs' direction='in'/>"
    "      <arg type='s' name='StartupId' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";
constexpr size_t max_uri_length = 8 * 1024;

// Callers hand over URIs; anything else is refused rather than guessed at.
bool valid_uris(const char *const *uris, GDBusMethodInvocation *invocation)
{
    if (uris[0] == nullptr) {
        g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR,
                                                      G_DBUS_ERROR_INVALID_ARGS, "No URI given");
        return false;
    }
    for (const char *const *u = uris; *u != nullptr; u++) {
        // Any program on the bus may call: a URI of megabytes would hold up the
        // window for seconds, and is sent back in no reply.
        if (strlen(*u) > max_uri_length) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS,
                                                  "URI longer than %zu bytes", max_uri_length);
            return false;
        }
        g_autofree char *scheme = g_uri_parse_scheme(*u);
        if (scheme == nullptr) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS, "Not a URI: %s", *u);
            return false;
        }
    }
    return true;
}

void present(GtkApplication *application, GFile *folder, const char *startup_id)
{
    if (b.window != nullptr && startup_id[0] != '\0')
        gtk_window_set_startup_id(GTK_WINDOW(b.window), startup_id);
    show_location(application, folder);
}

// The folder of an item, or the item itself when it is a root.
GFile *container_of(GFile *item)
{
    GFile *parent = g_file_get_parent(item);
    return parent != nullptr ? parent : G_FILE(g_object_ref(item));
}

void show_items(GtkApplication *application, const char *const *uris, const char *startup_id)
{
    g_autoptr(GFile) first = g_file_new_for_uri(uris[0]);
    g_autoptr(GFile) folder = container_of(first);
    g_autoptr(GPtrArray) names = g_ptr_array_new_with_free_func(g_free);
    for (const char *const *u = uris; *u != nullptr; u++) {
        g_autoptr(GFile) item = g_file_new_for_uri(*u);
        g_autoptr(GFile) parent = g_file_get_parent(item);
        if (parent != nullptr && g_file_equal(parent, folder))
            g_ptr_array_add(names, g_file_get_basename(item));
    }
    g_ptr_array_add(names, nullptr);

    present(application, folder, startup_id);
    // The rows arrive from the main loop, so this is armed in time.
    select_when_listed(folder, reinterpret_cast<const char *const *>(names->pdata));
}

void method_called(GDBusConnection *, const char *, const char *, const char *,
                   const char *method, GVariant *parameters, GDBusMethodInvocation *invocation,
                   gpointer data)
{
    auto *application = GTK_APPLICATION(data);
    g_autofree const char **uris = nullptr;
    const char *startup_id = nullptr;
    g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
    if (!valid_uris(uris, invocation))
        return;

    g_autoptr(GFile) first = g_file_new_for_uri(uris[0]);
    if (g_strcmp0(method, "ShowFolders") == 0) {
        present(application, first, startup_id);
    } else if (g_strcmp0(method, "ShowItems") == 0) {
        show_items(application, uris, startup_id);
    } else {
        g_autoptr(GFile) folder = container_of(first);
        if (b.window == nullptr)
            present(application, folder, startup_id);
        else
            gtk_window_present(GTK_WINDOW(b.window));
        if (!show_properties(first)) {
            g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR,
                                                          G_DBUS_ERROR_LIMITS_EXCEEDED,
                                                          "Too many Properties windows are open");
            return;
        }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Exports the object on the application's bus connection and asks for the
// well-known name without taking it from a file manager that holds it.
void export_file_manager(GtkApplication *application)
{
    GDBusConnection *connection = g_application_get_dbus_connection(G_APPLICATION(application));
    if (connection == nullptr)
        return;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {method_called, nullptr, nullptr, {}};
    g_autoptr(GError) error = nullptr;
    if (g_dbus_connection_register_object(connection, object_path, node->interfaces[0], &vtable,
                                          application, nullptr, &error) == 0)
        return;
    // No replacement either way: a file manager that owns the name keeps it.
    g_bus_own_name_on_connection(connection, bus_name, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                 nullptr, nullptr, nullptr);
}

} // namespace

void app_startup(GApplication *application, gpointer)
{
    export_file_manager(GTK_APPLICATION(application));
}
