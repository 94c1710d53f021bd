#pragma once
// The aiUse value: what a recording's watch noticed, as a short sorted list
// of signals, or "clear" when it noticed nothing.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace brivon::watch {

inline constexpr std::string_view kClearValue = "clear";
inline constexpr std::uint32_t kSyntheticPointerEvents = 3;
inline constexpr std::uint32_t kSyntheticKeyEvents = 20;
inline constexpr std::uint32_t kLinearStrokes = 3;
inline constexpr std::uint32_t kTeleportClicks = 3;

struct AiUseFacts {
    std::set<std::string> apps_seen;
    std::uint32_t injected_pointer_events = 0;
    std::uint32_t injected_key_events = 0;
    std::uint32_t straight_strokes = 0;
    std::uint32_t far_clicks = 0;
    bool input_watched = false;
};

// The signals sorted by byte value and joined with ",", or "clear".
std::string ai_use_value(const AiUseFacts& facts);

// Whether a value may be kept and passed on: 1 to 500 bytes of "a"-"z",
// "0"-"9", ",", "-", ":" and "_".
bool ai_use_accepted(std::string_view value);

}  // namespace brivon::watch
