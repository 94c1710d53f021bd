#pragma once
// Application names from the desktop entries installed for the user and the
// system (the XDG data folders), as GIO finds them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivon::platform {

class DesktopEntries {
public:
    // Reads the installed entries once; lookups are then in memory.
    static DesktopEntries load();

    // The entry's Name for a window, matched in this order: the entry's
    // StartupWMClass equals the window's WM_CLASS class or instance; the
    // entry's id equals either of them (ignoring letter case, and also by
    // the id's last dotted part, as in "org.kde.krita"); the entry's program
    // has the executable's file name.
    std::optional<std::string> name_for(std::string_view wm_instance, std::string_view wm_class,
                                        std::string_view executable_path) const;

private:
    struct Entry {
        std::string name;
        std::string startup_wm_class;
        std::string id;  // without ".desktop"
        std::string executable_name;
    };
    std::vector<Entry> entries_;
};

}  // namespace brivon::platform
