#include "media/frame_size.hpp"

#include <algorithm>
#include <cstdint>

namespace brivon::media {

namespace {

constexpr std::uint32_t even(std::uint32_t value) { return value & ~std::uint32_t{1}; }

// One side scaled by limit / longest, truncated toward zero, at least 2 and
// even. The product is exact in 64 bits, so a side that meets the limit
// keeps it (a floating-point factor such as 2046 / 4000 would truncate
// 2045.99... to 2045 and lose two pixels).
int scaled_side(std::uint32_t side, std::uint32_t limit, std::uint32_t longest) {
    auto value = static_cast<std::uint32_t>(std::uint64_t{side} * limit / longest);
    if (value < 3) value = 2;
    return static_cast<int>(even(value));
}

}  // namespace

FrameSize fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    const std::uint32_t w = even(width);
    const std::uint32_t h = even(height);
    const std::uint32_t max_side = std::min(even(limit), kMaxSideLimit);
    if (w <= max_side && h <= max_side) return {static_cast<int>(w), static_cast<int>(h)};
    const std::uint32_t longest = std::max(w, h);
    return {scaled_side(w, max_side, longest), scaled_side(h, max_side, longest)};
}

}  // namespace brivon::media
