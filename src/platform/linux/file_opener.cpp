#include "platform/linux/file_opener.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

#include "core/unique_fd.hpp"

namespace brivon::platform {

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ConnectionDeleter {
    void operator()(GDBusConnection* connection) const {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
};
struct VariantDeleter {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

using Text = std::unique_ptr<gchar, GFreeDeleter>;
using Error = std::unique_ptr<GError, ErrorDeleter>;

// The path as a file URI; bytes that are not UTF-8 are escaped, not lost.
Text file_uri(const std::filesystem::path& path) { return Text(g_filename_to_uri(path.c_str(), nullptr, nullptr)); }

// A connection of our own to the session bus. The shared one GIO offers
// ends the whole process when the bus goes away.
std::unique_ptr<GDBusConnection, ConnectionDeleter> connect_session_bus() {
    Text address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!address) return nullptr;
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return std::unique_ptr<GDBusConnection, ConnectionDeleter>(
        g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, nullptr));
}

}  // namespace

bool open_with_default_application(const std::filesystem::path& path) {
    const auto uri = file_uri(path);
    if (!uri) return false;
    std::unique_ptr<GFile, ObjectDeleter> file(g_file_new_for_uri(uri.get()));
    GError* raw_error = nullptr;
    std::unique_ptr<GAppInfo, ObjectDeleter> handler(g_file_query_default_handler(file.get(), nullptr, &raw_error));
    Error error(raw_error);
    // Only a desktop entry can be started with standard streams of our
    // choosing; there is no other kind of handler on this platform.
    if (!handler || !G_IS_DESKTOP_APP_INFO(handler.get())) return false;
    // The program gets nothing of ours on its standard streams: brivonctl's
    // input carries requests and its output carries answers, and a player's
    // status lines must not land among them.
    const UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null) return false;
    GList uris{};
    uris.data = uri.get();
    raw_error = nullptr;
    const bool started = g_desktop_app_info_launch_uris_as_manager_with_fds(
                             G_DESKTOP_APP_INFO(handler.get()), &uris, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                             nullptr, nullptr, null.get(), null.get(), null.get(), &raw_error) != FALSE;
    Error launch_error(raw_error);
    return started;
}

bool show_in_file_manager(const std::filesystem::path& path, int timeout_ms) {
    const auto uri = file_uri(path);
    if (!uri) return false;
    const auto bus = connect_session_bus();
    if (!bus) return false;
    const gchar* uris[] = {uri.get(), nullptr};
    GError* raw_error = nullptr;
    std::unique_ptr<GVariant, VariantDeleter> reply(g_dbus_connection_call_sync(
        bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems", g_variant_new("(^ass)", uris, ""),
        nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &raw_error));
    Error error(raw_error);
    return reply != nullptr;
}

}  // namespace brivon::platform
