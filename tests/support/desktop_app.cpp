#include "support/desktop_app.hpp"

#include <stdexcept>

#include "support/http_server.hpp"

namespace brivon::testing {

namespace {

const std::string kBrivon = std::string(BRIVON_BINARY_DIR) + "/src/brivon";

}  // namespace

Env desktop_environment(const std::filesystem::path& home) {
    // The runtime folder holds the one-instance lock and socket; a private
    // one per home keeps each test's program to itself.
    const auto runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    return {
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        // No session bus: the tray falls back to the XEmbed icon that the
        // test's tray host embeds, and nothing is started on a bus.
        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
        {"NO_AT_BRIDGE", "1"},
        {"GSETTINGS_BACKEND", "memory"},
        {"BRIVON_TEST_AUTOMATION", "1"},
    };
}

DesktopApp::DesktopApp(const std::filesystem::path& home, const Env& extra, const std::filesystem::path& program) {
    inspector_port_ = free_loopback_port();
    Env env = desktop_environment(home);
    env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector_port_);
    for (const auto& [key, value] : extra) env[key] = value;
    process_ = std::make_unique<Child>(std::vector<std::string>{program.empty() ? kBrivon : program.string()}, env);
}

DesktopApp::~DesktopApp() {
    driver_.reset();
    process_.reset();
}

WebDriver& DesktopApp::driver() {
    if (!driver_) {
        driver_ = std::make_unique<WebDriver>(inspector_port_);
        if (!driver_->wait_for_page()) throw std::runtime_error("the panel page did not load");
    }
    return *driver_;
}

void DesktopApp::reconnect() { driver_.reset(); }

}  // namespace brivon::testing
