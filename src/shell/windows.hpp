#pragma once
// The shell's windows: a GTK window around one web view each, found by
// label. Both windows run in one web context and share one web process (the
// chooser is created as a view related to the panel's).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gobject_ptr.hpp"
#include "shell/shell_config.hpp"

namespace brivon::shell {

// A message the page posted, with the label of the window it came from.
using PageMessageHandler = std::function<void(std::string_view label, std::string_view message)>;

class WebWindow {
public:
    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    const std::string& label() const { return label_; }

    // Shows the window, restores it when minimised and gives it the focus.
    void present();
    void hide();
    // Shown and not minimised: whether a person can see it.
    bool is_visible() const;
    // A close request, as the window's close button makes one.
    void request_close();
    // Lets the window follow the pointer while the mouse button is held.
    void start_dragging();
    // Runs a script in the page's main world; the outcome is not awaited.
    void run_script(const std::string& script);

private:
    friend class Windows;
    WebWindow(std::string label, GtkWindow* window, WebKitWebView* view)
        : label_(std::move(label)), window_(window), view_(view) {}

    std::string label_;
    GtkWindow* window_;
    WebKitWebView* view_;
    std::function<void()> on_destroyed_;
};

class Windows {
public:
    // automation: create every web view as one that WebKitWebDriver may
    // drive (the desktop tests' switch).
    Windows(WebKitWebContext* context, std::string bridge_script, bool automation, PageMessageHandler on_message);
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    WebWindow* find(std::string_view label) const;

    // Creates the window, hidden, and loads the start page into it; nothing
    // when a window with that label exists. on_destroyed runs when the
    // window is gone.
    WebWindow* create(const WindowSpec& layout, std::function<void()> on_destroyed);

    // Hands a message posted by a window's page to the shell.
    void deliver_message(std::string_view label, std::string_view message);

    // The close behaviour of the panel: a close request is cancelled and
    // instead runs (which hides the panel, or minimises it without a tray).
    void close_instead(WebWindow& window, std::function<void()> instead);

    // Runs a script in one window (when it exists) or in every window.
    void run_script(std::optional<std::string_view> label, const std::string& script);

    // Destroys every window.
    void destroy_all();

    // The view that WebKitWebDriver is handed for a new session.
    WebKitWebView* automation_view() const;

private:
    static void on_destroy(GtkWidget* widget, gpointer data);
    void forget(GtkWidget* widget);

    WebKitWebContext* context_;
    GObjectPtr<WebKitSettings> settings_;  // shared by both views
    std::string bridge_script_;
    bool automation_;
    PageMessageHandler on_message_;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
};

}  // namespace brivon::shell
