#pragma once
// Which top-level windows a person could mean when choosing what to record.
// Pure rules over facts gathered from the window system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivon::capture {

// What the window system says about one top-level window.
struct WindowFacts {
    bool viewable = false;       // mapped, and every ancestor too
    bool minimized = false;      // hidden state or iconic
    bool other_desktop = false;  // on a desktop other than the current one
    bool tool = false;           // utility, toolbar, menu, splash or notification type, or skip-taskbar
    bool desktop_or_dock = false;
    bool has_rect = false;
    int width = 0;  // outer rectangle, frame included
    int height = 0;
    std::uint32_t pid = 0;  // 0 when unknown
};

enum class WindowSkip {
    Passes,
    NotVisible,
    Minimized,
    OtherDesktop,
    Tool,
    DesktopOrDock,
    TooSmall,
    NoProcess,
    OwnProcess,
};

// The first filter the window fails, in the order the list applies them.
WindowSkip first_failed_filter(const WindowFacts& facts, std::uint32_t own_pid);

inline constexpr int kMinListedWidth = 200;
inline constexpr int kMinListedHeight = 160;

// The application name when no desktop entry names it: the executable's file
// name without a trailing alphabetic extension ("krita.exe" gives "krita",
// "python3.11" stays whole), trimmed. Empty when there is nothing left.
std::string name_from_executable(std::string_view executable_path);

}  // namespace brivon::capture
