#include "shell/webview_environment.hpp"

#include <glib.h>

#include <array>
#include <string_view>

namespace brivon::shell {

namespace {

struct Setting {
    const char* name;
    const char* value;
    bool ours = false;  // set by us, not found in the environment
};

// The pages are drawn without the GPU (see Windows), so neither this
// process nor its web process loads a GL driver for drawing.
std::array<Setting, 2> settings{{
    {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
}};

}  // namespace

void set_webview_environment() {
    for (auto& setting : settings) {
        if (g_getenv(setting.name) != nullptr) continue;
        g_setenv(setting.name, setting.value, TRUE);
        setting.ours = true;
    }
}

std::vector<std::string> child_environment() {
    gchar** environment = g_get_environ();
    for (const auto& setting : settings) {
        if (setting.ours) environment = g_environ_unsetenv(environment, setting.name);
    }
    std::vector<std::string> out;
    for (gchar** entry = environment; entry != nullptr && *entry != nullptr; ++entry) out.emplace_back(*entry);
    g_strfreev(environment);
    return out;
}

void keep_webview_environment_out(GAppLaunchContext* context) {
    for (const auto& setting : settings) {
        if (setting.ours) g_app_launch_context_unsetenv(context, setting.name);
    }
}

}  // namespace brivon::shell
