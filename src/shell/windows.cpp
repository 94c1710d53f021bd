#include "shell/windows.hpp"

#include <jsc/jsc.h>

#include "shell/gobject_ptr.hpp"
#include "shell/navigation.hpp"

namespace brivon::shell {

namespace {

constexpr const char* kWindowKey = "brivon-web-window";

struct MessageTarget {
    Windows* windows;
    std::string label;
};

WebWindow* window_of(GtkWidget* widget) {
    return static_cast<WebWindow*>(g_object_get_data(G_OBJECT(widget), kWindowKey));
}

// Every page script of the app is ours; anything else loaded into a view
// (which the navigation rules prevent) gets no bridge.
bool shows_app_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && is_app_address(uri);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* target = static_cast<MessageTarget*>(data);
    WebWindow* window = target->windows->find(target->label);
    if (window == nullptr || !shows_app_page(window->view())) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_string(value)) return;
    GCharPtr text(jsc_value_to_string(value));
    if (text) target->windows->deliver_message(target->label, text.get());
}

void free_target(gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); }

gboolean on_delete_instead(GtkWidget*, GdkEvent*, gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return TRUE;  // the close is cancelled
}

// window.close() in the page, or WebDriver closing the context, is a close
// request like the close button's.
void on_view_close(WebKitWebView* view, gpointer) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(toplevel)) gtk_window_close(GTK_WINDOW(toplevel));
}

// A crashed web process leaves an empty window; the page is loaded again.
gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    webkit_web_view_load_uri(view, std::string(kStartPage).c_str());
    return FALSE;
}

std::string script_for(const std::string& bridge_script, std::string_view label) {
    std::string script = bridge_script;
    const std::string placeholder = "__BRIVON_LABEL__";
    if (const auto at = script.find(placeholder); at != std::string::npos) {
        // Labels are fixed names of plain letters, safe inside the quotes.
        script.replace(at, placeholder.size(), std::string(label));
    }
    return script;
}

}  // namespace

void WebWindow::present() {
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_deiconify(window_);
    gtk_window_present(window_);
}

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

bool WebWindow::is_visible() const {
    if (gtk_widget_get_visible(GTK_WIDGET(window_)) == FALSE) return false;
    // A minimised window stays "visible" to GTK, but nobody sees it.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    return surface == nullptr || (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

void WebWindow::request_close() { gtk_window_close(window_); }

void WebWindow::start_dragging() {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

void WebWindow::run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

Windows::Windows(WebKitWebContext* context, std::string bridge_script, bool automation, PageMessageHandler on_message)
    : context_(context),
      settings_(webkit_settings_new()),
      bridge_script_(std::move(bridge_script)),
      automation_(automation),
      on_message_(std::move(on_message)) {
    // The pages are light: drawn without GPU compositing they need about a
    // quarter less memory while shown, and look the same.
    webkit_settings_set_hardware_acceleration_policy(settings_.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

Windows::~Windows() { destroy_all(); }

WebWindow* Windows::find(std::string_view label) const {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
}

void Windows::deliver_message(std::string_view label, std::string_view message) {
    if (on_message_) on_message_(label, message);
}

WebWindow* Windows::create(const WindowSpec& layout, std::function<void()> on_destroyed) {
    if (find(layout.label) != nullptr) return nullptr;

    // The page's script and message channel, one per window so that each
    // knows its own label.
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const std::string script = script_for(bridge_script_, layout.label);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), user_script);
    webkit_user_script_unref(user_script);
    const std::string signal = "script-message-received::" + std::string(kMessageHandlerName);
    g_signal_connect_data(content.get(), signal.c_str(), G_CALLBACK(on_script_message),
                          new MessageTarget{this, std::string(layout.label)}, free_target, GConnectFlags(0));
    if (!webkit_user_content_manager_register_script_message_handler(content.get(),
                                                                     std::string(kMessageHandlerName).c_str())) {
        return nullptr;
    }

    // The chooser shares the panel's web process.
    WebWindow* panel = find(kMainLabel);
    GtkWidget* view_widget = nullptr;
    if (panel != nullptr) {
        // A related view is driven by automation exactly when its panel is.
        view_widget =
            GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", panel->view(), "user-content-manager",
                                    content.get(), "settings", settings_.get(), nullptr));
    } else {
        view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              content.get(), "settings", settings_.get(), "is-controlled-by-automation",
                                              automation_ ? TRUE : FALSE, nullptr));
    }
    if (view_widget == nullptr) return nullptr;
    WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
    const GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &transparent);
    install_navigation_rules(view);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);

    GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_widget);
    gtk_window_set_title(window, std::string(layout.title).c_str());
    gtk_window_set_role(window, std::string(layout.label).c_str());
    gtk_window_set_default_size(window, layout.width, layout.height);
    GdkGeometry geometry{};
    geometry.min_width = layout.min_width;
    geometry.min_height = layout.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, layout.decorated ? TRUE : FALSE);
    gtk_window_set_resizable(window, TRUE);
    gtk_container_add(GTK_CONTAINER(window), view_widget);
    gtk_widget_show(view_widget);

    auto owned = std::unique_ptr<WebWindow>(new WebWindow(std::string(layout.label), window, view));
    owned->on_destroyed_ = std::move(on_destroyed);
    WebWindow* created = owned.get();
    g_object_set_data(G_OBJECT(window_widget), kWindowKey, created);
    g_signal_connect(window_widget, "destroy", G_CALLBACK(on_destroy), this);
    windows_.emplace(std::string(layout.label), std::move(owned));

    webkit_web_view_load_uri(view, std::string(kStartPage).c_str());
    return created;
}

void Windows::close_instead(WebWindow& window, std::function<void()> instead) {
    auto* handler = new std::function<void()>(std::move(instead));
    g_signal_connect_data(
        window.window(), "delete-event", G_CALLBACK(on_delete_instead), handler,
        [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
}

void Windows::run_script(std::optional<std::string_view> label, const std::string& script) {
    if (label) {
        if (WebWindow* window = find(*label)) window->run_script(script);
        return;
    }
    for (const auto& [name, window] : windows_) window->run_script(script);
}

void Windows::destroy_all() {
    std::vector<GtkWidget*> widgets;
    widgets.reserve(windows_.size());
    for (const auto& [label, window] : windows_) widgets.push_back(GTK_WIDGET(window->window()));
    // Each destroy removes its entry through forget().
    for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
    windows_.clear();
}

WebKitWebView* Windows::automation_view() const {
    WebWindow* panel = find(kMainLabel);
    return panel != nullptr ? panel->view() : nullptr;
}

void Windows::on_destroy(GtkWidget* widget, gpointer data) { static_cast<Windows*>(data)->forget(widget); }

void Windows::forget(GtkWidget* widget) {
    WebWindow* window = window_of(widget);
    if (window == nullptr) return;
    g_object_set_data(G_OBJECT(widget), kWindowKey, nullptr);
    auto found = windows_.find(window->label());
    if (found == windows_.end()) return;
    auto owned = std::move(found->second);
    windows_.erase(found);
    if (owned->on_destroyed_) owned->on_destroyed_();
}

}  // namespace brivon::shell
