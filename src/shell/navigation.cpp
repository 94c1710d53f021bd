#include "shell/navigation.hpp"

#include <string>

#include "shell/link_opener.hpp"
#include "shell/shell_config.hpp"

namespace brivon::shell {

namespace {

std::string request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

bool is_blank(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

void open_outside(const std::string& uri) {
    if (is_openable_link(uri)) open_link(uri, nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const std::string uri = request_uri(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        open_outside(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (is_app_address(uri) || is_blank(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        open_outside(uri);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    open_outside(request_uri(action));
    return nullptr;
}

}  // namespace

bool is_app_address(std::string_view uri) {
    const std::string prefix = std::string(kAppScheme) + "://" + std::string(kAppHost) + "/";
    return uri.starts_with(prefix);
}

void install_navigation_rules(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace brivon::shell
