#include "shell/automation.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/config.hpp"

namespace brivon::shell {

namespace {

constexpr const char* kSwitch = "BRIVON_TEST_AUTOMATION";

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    const auto* view_for_session = static_cast<std::function<WebKitWebView*()>*>(data);
    return (*view_for_session)();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

void free_callback(gpointer data, GClosure*) { delete static_cast<std::function<WebKitWebView*()>*>(data); }

}  // namespace

bool automation_requested() {
    const char* value = std::getenv(kSwitch);
    return value != nullptr && std::string_view(value) == "1";
}

void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> view_for_session) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started),
                          new std::function<WebKitWebView*()>(std::move(view_for_session)), free_callback,
                          GConnectFlags(0));
}

}  // namespace brivon::shell
