/* A stand-in file manager for tests: owns org.freedesktop.FileManager1 on
 * the session bus and appends every URI it is asked to show to the file
 * named by its first argument. Prints "ready" once the name is its own. */

#include <gio/gio.h>
#include <stdio.h>

static const gchar kInterface[] =
    "<node>"
    "  <interface name='org.freedesktop.FileManager1'>"
    "    <method name='ShowItems'>"
    "      <arg type='as' name='uris' direction='in'/>"
    "      <arg type='s' name='startupId' direction='in'/>"
    "    </method>"
    "    <method name='ShowFolders'>"
    "      <arg type='as' name='uris' direction='in'/>"
    "      <arg type='s' name='startupId' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

static const char* log_path;
static GDBusNodeInfo* node_info;
static GMainLoop* loop;

static void handle_call(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                        const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer user_data) {
    (void)connection;
    (void)sender;
    (void)object_path;
    (void)interface_name;
    (void)user_data;
    const gchar** uris = NULL;
    const gchar* startup_id = NULL;
    g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
    FILE* log = fopen(log_path, "a");
    if (log != NULL) {
        for (const gchar** uri = uris; uri != NULL && *uri != NULL; ++uri) fprintf(log, "%s %s\n", method_name, *uri);
        fclose(log);
    }
    g_free(uris);
    g_dbus_method_invocation_return_value(invocation, NULL);
}

static const GDBusInterfaceVTable kVTable = {handle_call, NULL, NULL, {0}};

static void on_bus(GDBusConnection* connection, const gchar* name, gpointer user_data) {
    (void)name;
    (void)user_data;
    g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", node_info->interfaces[0],
                                      &kVTable, NULL, NULL, NULL);
}

static void on_name(GDBusConnection* connection, const gchar* name, gpointer user_data) {
    (void)connection;
    (void)name;
    (void)user_data;
    printf("ready\n");
    fflush(stdout);
}

static void on_lost(GDBusConnection* connection, const gchar* name, gpointer user_data) {
    (void)connection;
    (void)name;
    (void)user_data;
    g_main_loop_quit(loop);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    log_path = argv[1];
    node_info = g_dbus_node_info_new_for_xml(kInterface, NULL);
    loop = g_main_loop_new(NULL, FALSE);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                   on_lost, NULL, NULL);
    g_main_loop_run(loop);
    return 1;
}
