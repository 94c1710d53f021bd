#pragma once
// The two global shortcuts, grabbed on the X display through keybinder:
// Ctrl+Alt+R sends "record", Ctrl+Alt+P sends "pause". Only presses reach
// the handler; releases are never reported.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brivon::shell {

struct Shortcut {
    std::string_view accelerator;  // keybinder's notation
    std::string_view name;         // the "shortcut" event's payload
};

// Record first, then pause.
inline constexpr Shortcut kRecordShortcut{"<Ctrl><Alt>R", "record"};
inline constexpr Shortcut kPauseShortcut{"<Ctrl><Alt>P", "pause"};

using ShortcutHandler = std::function<void(std::string_view name)>;

class Shortcuts {
public:
    // Initialises keybinder; on the UI thread, once.
    explicit Shortcuts(ShortcutHandler on_press);
    ~Shortcuts();
    Shortcuts(const Shortcuts&) = delete;
    Shortcuts& operator=(const Shortcuts&) = delete;

    // Registers each in order; one that cannot be grabbed (another program
    // holds it) is skipped without a word.
    void register_all(const std::vector<Shortcut>& shortcuts);

private:
    static void on_key(const char* keystring, void* data);

    ShortcutHandler on_press_;
    std::vector<Shortcut> registered_;
};

}  // namespace brivon::shell
