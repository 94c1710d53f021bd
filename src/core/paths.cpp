#include "core/paths.hpp"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.hpp"

namespace brivon {

bool is_usable_path_text(std::string_view text) {
    return !text.empty() && text.size() < PATH_MAX && text.find('\0') == std::string_view::npos;
}

std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

std::filesystem::path xdg_data_home() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return data;
    return home_dir() / ".local" / "share";
}

std::filesystem::path app_data_dir() { return xdg_data_home() / std::string(config::kApplicationId); }

}  // namespace brivon
