#pragma once
// Standard Base64 (RFC 4648 alphabet, padded with "=").

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivon {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict: only the standard alphabet, correct padding, no white space.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace brivon
