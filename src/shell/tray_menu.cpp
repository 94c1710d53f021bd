#include "shell/tray_menu.hpp"

#include <utility>

namespace brivon::shell {

namespace {

constexpr std::string_view kPauseAccelerator = "Ctrl+Alt+P";
constexpr std::string_view kRecordAccelerator = "Ctrl+Alt+R";
constexpr std::string_view kQuitAccelerator = "CmdOrCtrl+Q";
// A middle dot with one space on each side.
constexpr std::string_view kInfoSeparator = " \u00B7 ";

MenuEntry item(std::string id, std::string text, std::string_view accelerator = {}) {
    MenuEntry entry;
    entry.id = std::move(id);
    entry.text = std::move(text);
    entry.accelerator = std::string(accelerator);
    return entry;
}

MenuEntry disabled(std::string id, std::string text) {
    MenuEntry entry = item(std::move(id), std::move(text));
    entry.enabled = false;
    return entry;
}

MenuEntry separator() {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::Separator;
    return entry;
}

bool is_hex_or_dash(char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

MenuEntry record_submenu(const commands::TrayModel& model) {
    MenuEntry record;
    record.kind = MenuEntry::Kind::Submenu;
    record.id = "record";
    record.text = "Record";
    record.children.push_back(item(std::string(kNewItem), "New artwork\u2026"));
    bool separated = false;
    for (const auto& artwork : model.artworks) {
        if (!is_well_formed_artwork_id(artwork.id)) continue;
        if (!separated) {
            record.children.push_back(separator());
            separated = true;
        }
        MenuEntry check = item("record:" + artwork.id, artwork.title);
        check.kind = MenuEntry::Kind::Check;
        check.checked = model.selected_id.has_value() && *model.selected_id == artwork.id;
        record.children.push_back(std::move(check));
    }
    return record;
}

}  // namespace

bool is_well_formed_artwork_id(std::string_view id) {
    if (id.size() != 36) return false;
    for (char c : id) {
        if (!is_hex_or_dash(c)) return false;
    }
    return true;
}

MenuDescription build_tray_menu(const commands::TrayModel& model) {
    MenuDescription menu;
    if (model.recording) {
        const auto& recording = *model.recording;
        menu.push_back(disabled("info", std::string(recording.paused ? "Paused" : "Recording") +
                                            std::string(kInfoSeparator) + recording.title));
        if (!recording.detail.empty()) menu.push_back(disabled("info-detail", recording.detail));
        menu.push_back(separator());
    }
    menu.push_back(item(std::string(kOpenItem), "Open Brivon"));
    menu.push_back(separator());
    if (model.recording) {
        menu.push_back(item("pause", model.recording->paused ? "Resume" : "Pause", kPauseAccelerator));
        menu.push_back(item("stop", "Stop", kRecordAccelerator));
        // Apart from Resume and Stop, so that it is not chosen by a slip.
        menu.push_back(separator());
        menu.push_back(item(std::string(kDiscardItem), "Delete this clip\u2026"));
    } else {
        if (model.resume && is_well_formed_artwork_id(model.resume->id)) {
            menu.push_back(item("resume:" + model.resume->id, "Resume " + model.resume->title, kRecordAccelerator));
        }
        menu.push_back(record_submenu(model));
        if (model.selected_id && is_well_formed_artwork_id(*model.selected_id)) {
            menu.push_back(item("screen", "Record another window\u2026"));
        }
    }
    if (!model.notes.empty() || !model.retry.empty()) {
        menu.push_back(separator());
        for (std::size_t i = 0; i < model.notes.size(); ++i) {
            menu.push_back(disabled("note:" + std::to_string(i), model.notes[i]));
        }
        for (const auto& artwork : model.retry) {
            if (is_well_formed_artwork_id(artwork.id)) {
                menu.push_back(item("retry:" + artwork.id, "Retry " + artwork.title));
            }
        }
    }
    menu.push_back(separator());
    menu.push_back(item("web", "Manage library"));
    menu.push_back(separator());
    menu.push_back(item(std::string(kQuitItem), "Quit Brivon", kQuitAccelerator));
    return menu;
}

TrayIconState tray_icon_state(const commands::TrayModel& model) {
    if (!model.recording) return TrayIconState::Idle;
    return model.recording->paused ? TrayIconState::Paused : TrayIconState::Recording;
}

}  // namespace brivon::shell
