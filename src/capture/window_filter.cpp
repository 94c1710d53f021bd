#include "capture/window_filter.hpp"

#include "core/text.hpp"

namespace brivon::capture {

WindowSkip first_failed_filter(const WindowFacts& facts, std::uint32_t own_pid) {
    if (!facts.viewable) return WindowSkip::NotVisible;
    if (facts.minimized) return WindowSkip::Minimized;
    if (facts.other_desktop) return WindowSkip::OtherDesktop;
    if (facts.tool) return WindowSkip::Tool;
    if (facts.desktop_or_dock) return WindowSkip::DesktopOrDock;
    if (!facts.has_rect || facts.width < kMinListedWidth || facts.height < kMinListedHeight)
        return WindowSkip::TooSmall;
    if (facts.pid == 0) return WindowSkip::NoProcess;
    if (facts.pid == own_pid) return WindowSkip::OwnProcess;
    return WindowSkip::Passes;
}

std::string name_from_executable(std::string_view executable_path) {
    std::string_view name = executable_path;
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
        bool alphabetic = true;
        for (const char c : name.substr(dot + 1)) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) alphabetic = false;
        }
        if (alphabetic) name = name.substr(0, dot);
    }
    return trim_unicode(utf8_repaired(name));
}

}  // namespace brivon::capture
