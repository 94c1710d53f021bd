#pragma once
// Hexadecimal text of digests.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivon::seal {

// Lower-case digits, two per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Digits of either case, two per byte; nothing for any other text.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace brivon::seal
