#include "platform/linux/user_dirs.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/paths.hpp"

namespace brivon::platform {

namespace {

constexpr std::string_view kHomeVariable = "$HOME";

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// The value of one line "XDG_<NAME>_DIR="value"" for the wanted key.
std::optional<std::filesystem::path> parse_line(std::string_view line, std::string_view key,
                                                const std::filesystem::path& home) {
    line = skip_blanks(line);
    if (line.substr(0, key.size()) != key) return std::nullopt;
    line = skip_blanks(line.substr(key.size()));
    if (line.empty() || line.front() != '=') return std::nullopt;
    line = skip_blanks(line.substr(1));
    if (line.empty() || line.front() != '"') return std::nullopt;
    line.remove_prefix(1);

    std::string value;
    bool relative_to_home = false;
    if (line.substr(0, kHomeVariable.size()) == kHomeVariable) {
        relative_to_home = true;
        line.remove_prefix(kHomeVariable.size());
    } else if (line.empty() || line.front() != '/') {
        return std::nullopt;
    }
    bool closed = false;
    while (!line.empty()) {
        char c = line.front();
        line.remove_prefix(1);
        if (c == '"') {
            closed = true;
            break;
        }
        // Shell quoting: a backslash keeps the next character as it is.
        if (c == '\\' && !line.empty()) {
            c = line.front();
            line.remove_prefix(1);
        }
        value += c;
    }
    if (!closed) return std::nullopt;
    if (!relative_to_home) return std::filesystem::path(value);
    if (!value.empty() && value.front() != '/') return std::nullopt;  // "$HOMEx" is not under home
    std::filesystem::path out = home;
    while (!value.empty() && value.front() == '/') value.erase(0, 1);
    if (!value.empty()) out /= value;
    return out;
}

}  // namespace

std::filesystem::path xdg_config_home() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') return config;
    return home_dir() / ".config";
}

std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view name,
                                                     const std::filesystem::path& home) {
    const std::string key = "XDG_" + std::string(name) + "_DIR";
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (auto value = parse_line(line, key, home)) found = std::move(value);
    }
    return found;
}

std::optional<std::filesystem::path> xdg_user_dir(std::string_view name) {
    std::ifstream in(xdg_config_home() / "user-dirs.dirs", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    const auto home = home_dir();
    auto dir = parse_user_dirs(text.str(), name, home);
    if (!dir) return std::nullopt;
    std::error_code error;
    // Appending an empty part makes "/home/a" and "/home/a/" compare equal.
    if ((dir->lexically_normal() / "") == (home.lexically_normal() / "")) return std::nullopt;
    if (!std::filesystem::is_directory(*dir, error)) return std::nullopt;
    return dir;
}

}  // namespace brivon::platform
