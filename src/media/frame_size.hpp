#pragma once
// The size rule that fixes a clip's dimensions from a window's size.

#include <cstdint>

namespace brivon::media {

struct FrameSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// The clip size for a width x height source under a longest-side limit
// (itself rounded down to even and at most kMaxSideLimit): both sides
// rounded down to even, and when either exceeds the limit, both scaled by
// limit / longer side, each truncated, at least 2 and rounded down to even.
FrameSize fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// The largest limit fit_size honours.
inline constexpr std::uint32_t kMaxSideLimit = 2046;

}  // namespace brivon::media
