#include "shell/link_opener.hpp"

#include <gio/gio.h>

#include "core/text.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/webview_environment.hpp"

namespace brivon::shell {

namespace {

struct Launch {
    std::function<void(Result<void>)> done;
    GObjectPtr<GAppLaunchContext> context;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    GError* raw = nullptr;
    const bool ok = g_app_info_launch_default_for_uri_finish(result, &raw) != FALSE;
    GErrorPtr error(raw);
    if (!launch->done) return;
    if (ok) {
        launch->done({});
    } else {
        launch->done(fail(kLinkFailedText));
    }
}

}  // namespace

bool is_openable_link(std::string_view address) {
    if (address.find('\0') != std::string_view::npos) return false;
    const std::string text(address);
    GError* raw = nullptr;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &raw);
    GErrorPtr error(raw);
    if (uri == nullptr) return false;
    const std::string scheme = ascii_lower(g_uri_get_scheme(uri));
    const char* host = g_uri_get_host(uri);
    const bool has_host = host != nullptr && host[0] != '\0';
    g_uri_unref(uri);
    if (scheme == "http" || scheme == "https") return has_host;
    return scheme == "mailto" || scheme == "tel";
}

void open_link(const std::string& address, std::function<void(Result<void>)> done) {
    if (!is_openable_link(address)) {
        if (done) done(fail(kLinkRefusedText));
        return;
    }
    auto* launch = new Launch{std::move(done), GObjectPtr<GAppLaunchContext>(g_app_launch_context_new())};
    keep_webview_environment_out(launch->context.get());
    g_app_info_launch_default_for_uri_async(address.c_str(), launch->context.get(), nullptr, on_launched, launch);
}

}  // namespace brivon::shell
