#include "shell/byte_range.hpp"

#include <limits>

#include "core/text.hpp"

namespace brivon::shell {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Digits only; values beyond 64 bits saturate, which reads as "past the end".
std::optional<std::uint64_t> parse_count(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

ByteRangeAnswer whole() { return {}; }
ByteRangeAnswer unsatisfiable() { return {ByteRangeAnswer::Kind::Unsatisfiable, 0, 0}; }

}  // namespace

ByteRangeAnswer resolve_byte_range(std::optional<std::string_view> header, std::uint64_t size) {
    if (!header) return whole();
    std::string_view text = trimmed(*header);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || ascii_lower(trimmed(text.substr(0, eq))) != "bytes") return whole();
    const std::string_view ranges = trimmed(text.substr(eq + 1));
    if (ranges.find(',') != std::string_view::npos) return whole();
    const auto dash = ranges.find('-');
    if (dash == std::string_view::npos) return whole();
    const std::string_view first_text = trimmed(ranges.substr(0, dash));
    const std::string_view last_text = trimmed(ranges.substr(dash + 1));

    if (first_text.empty()) {
        // A suffix: the last n bytes.
        const auto suffix = parse_count(last_text);
        if (!suffix) return whole();
        if (*suffix == 0 || size == 0) return unsatisfiable();
        const std::uint64_t count = *suffix < size ? *suffix : size;
        return {ByteRangeAnswer::Kind::Partial, size - count, size - 1};
    }
    const auto first = parse_count(first_text);
    if (!first) return whole();
    std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    if (!last_text.empty()) {
        const auto parsed = parse_count(last_text);
        if (!parsed || *parsed < *first) return whole();
        last = *parsed;
    }
    if (*first >= size) return unsatisfiable();
    if (last > size - 1) last = size - 1;
    return {ByteRangeAnswer::Kind::Partial, *first, last};
}

}  // namespace brivon::shell
