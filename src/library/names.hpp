#pragma once
// Pure naming rules of the recording library: artwork ids and clip names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivon::library {

// Exactly 36 bytes, each a digit, a letter a-f or A-F, or '-' (dashes may
// stand anywhere). The web application issues them as UUID texts.
bool is_artwork_id(std::string_view text);

bool is_utf8(std::string_view bytes);

// The listing rule: a valid UTF-8 name ending in ".mp4", not in
// "-process.mp4", whose stem (the text before the last '.') is an unsigned
// 64-bit decimal number with an optional leading '+'. Gives that number.
std::optional<std::uint64_t> listed_clip_ms(std::string_view file_name);

// The stricter rule for paths that come from the user interface: 1 to 16
// ASCII digits followed by ".mp4".
bool is_clip_name_for_paths(std::string_view file_name);

// "<ms>.mp4", decimal without leading zeros.
std::string clip_file_name(std::uint64_t ms);

}  // namespace brivon::library
