#pragma once
// The tray menu as a description, built from the model the panel sends,
// and the state of the icon that the same model gives.
//
// The description is plain data, so the rules of what appears when are
// tested without a desktop; the tray turns it into real menu widgets.

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_specs.hpp"

namespace brivon::shell {

struct MenuEntry {
    enum class Kind { Item, Check, Separator, Submenu };

    Kind kind = Kind::Item;
    std::string id;  // what "tray-action" carries; empty for separators
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator;          // shown beside the text, for example "Ctrl+Alt+P"
    std::vector<MenuEntry> children;  // the entries of a submenu

    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

using MenuDescription = std::vector<MenuEntry>;

// Item ids that the menu handler treats specially.
inline constexpr std::string_view kQuitItem = "quit";
inline constexpr std::string_view kOpenItem = "open";
inline constexpr std::string_view kNewItem = "new";
inline constexpr std::string_view kDiscardItem = "discard";

// An artwork id as the web application issues it: 36 bytes of hexadecimal
// digits and dashes. Where the dashes stand is not checked.
bool is_well_formed_artwork_id(std::string_view id);

MenuDescription build_tray_menu(const commands::TrayModel& model);

// What the tray icon shows, read from the same model as the menu: whether a
// recording runs and whether it is paused.
enum class TrayIconState { Idle, Recording, Paused };

TrayIconState tray_icon_state(const commands::TrayModel& model);

}  // namespace brivon::shell
