#include "shell/screen_settings.hpp"

#include <glib.h>

#include <string>
#include <vector>

#include "shell/gobject_ptr.hpp"
#include "shell/webview_environment.hpp"

namespace brivon::shell {

Result<void> open_screen_settings() {
    // GNOME's settings have a privacy page; other desktops have none that
    // a program can open, which is reported as a failure.
    gchar* argv[] = {const_cast<gchar*>("gnome-control-center"), const_cast<gchar*>("privacy"), nullptr};
    std::vector<std::string> environment = child_environment();
    std::vector<gchar*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    GError* raw = nullptr;
    const gboolean started =
        g_spawn_async(nullptr, argv, envp.data(),
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, &raw);
    GErrorPtr error(raw);
    if (!started) return fail(kScreenSettingsFailedText);
    return {};
}

}  // namespace brivon::shell
