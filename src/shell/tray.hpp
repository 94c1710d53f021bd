#pragma once
// The tray icon "brivon": an application indicator (StatusNotifierItem,
// falling back by itself to an XEmbed tray icon where no indicator host
// runs), its menu built from a description, its label, and its image, which
// tells idle, recording and paused apart.

#include <gtk/gtk.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/tray_menu.hpp"

// The libraries' own type names, declared here so that this header needs
// neither library's header.
using AppIndicator = struct _AppIndicator;    // NOLINT(bugprone-reserved-identifier): the library's name
using GtkStatusIcon = struct _GtkStatusIcon;  // NOLINT(bugprone-reserved-identifier): the library's name

namespace brivon::shell {

inline constexpr std::string_view kTrayId = "brivon";
inline constexpr std::string_view kTrayTooltip = "Brivon";
inline constexpr Failure kTrayImageUnreadableText{"tray-image", "The tray icon's image could not be read."};
inline constexpr Failure kTrayNotCreatedText{"tray-failed", "The tray icon could not be created."};

using MenuItemHandler = std::function<void(const std::string& item_id)>;

// Real menu widgets for a description; activating an item calls on_item
// with its id. The menu is floating until someone takes it.
GtkWidget* build_gtk_menu(const MenuDescription& description, const MenuItemHandler* on_item);

class Tray {
public:
    // Creates the icon, idle, with the given menu. Fails when one of the
    // embedded images cannot be decoded or the indicator cannot be made.
    static Result<std::unique_ptr<Tray>> create(const MenuDescription& menu, MenuItemHandler on_item);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Replaces the whole menu.
    void set_menu(const MenuDescription& menu);
    // The text shown beside the icon where the tray shows one. An XEmbed
    // tray shows none, so there the icon's tooltip carries it after the
    // name: "Brivon · 01:23".
    void set_label(const std::string& label);
    // What the XEmbed icon's tooltip says; empty while there is no such icon.
    std::string fallback_tooltip() const;
    // Shows the image of the state. The indicator hands the new image to
    // a StatusNotifier host and to its XEmbed fallback alike.
    void set_icon_state(TrayIconState state);
    TrayIconState icon_state() const { return icon_state_; }
    // The image file the indicator names now: the icon name a StatusNotifier
    // host is given, and the file its XEmbed fallback loads.
    std::string icon_file() const;

    // Whether a tray shows the icon: a StatusNotifier host took it, or an
    // XEmbed tray embedded the fallback icon. on_change runs on the UI
    // thread whenever either may have changed.
    bool shown() const;
    void watch_presence(std::function<void()> on_change);

    // Called by the indicator type as its fallback icon comes and goes.
    void fallback_created(GtkStatusIcon* icon);
    void fallback_removed();

private:
    Tray() = default;
    void presence_changed();
    void apply_tooltip();
    static void on_connection_changed(AppIndicator* indicator, gboolean connected, gpointer self);
    static void on_embedded_changed(GObject* icon, GParamSpec* pspec, gpointer self);

    bool host_connected_ = false;
    GtkStatusIcon* fallback_icon_ = nullptr;  // owned by the indicator
    std::function<void()> on_presence_change_;

    std::unique_ptr<MenuItemHandler> on_item_;
    AppIndicator* indicator_ = nullptr;
    std::filesystem::path icon_dir_;
    // The image files by state, in the order of TrayIconState; empty when
    // they could not be written.
    std::array<std::string, 3> icon_files_;
    TrayIconState icon_state_ = TrayIconState::Idle;
    std::string label_;
};

}  // namespace brivon::shell
