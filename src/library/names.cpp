#include "library/names.hpp"

#include <limits>

#include "core/text.hpp"

namespace brivon::library {

namespace {

constexpr std::string_view kClipExtension = ".mp4";
constexpr std::string_view kProcessSuffix = "-process.mp4";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

bool is_artwork_id(std::string_view text) {
    if (text.size() != 36) return false;
    for (const char c : text) {
        const bool ok = is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool is_utf8(std::string_view bytes) { return utf8_repaired(bytes) == bytes; }

std::optional<std::uint64_t> listed_clip_ms(std::string_view file_name) {
    if (!is_utf8(file_name) || !ends_with(file_name, kClipExtension) || ends_with(file_name, kProcessSuffix)) {
        return std::nullopt;
    }
    // The name ends in ".mp4", so its last '.' starts the extension.
    return parse_u64(file_name.substr(0, file_name.size() - kClipExtension.size()));
}

bool is_clip_name_for_paths(std::string_view file_name) {
    if (!ends_with(file_name, kClipExtension)) return false;
    const auto stem = file_name.substr(0, file_name.size() - kClipExtension.size());
    if (stem.empty() || stem.size() > 16) return false;
    for (const char c : stem) {
        if (!is_digit(c)) return false;
    }
    return true;
}

std::string clip_file_name(std::uint64_t ms) { return std::to_string(ms) + std::string(kClipExtension); }

}  // namespace brivon::library
