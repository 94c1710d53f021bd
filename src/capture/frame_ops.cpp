#include "capture/frame_ops.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace brivon::capture {

void scale_nearest(const BgraView& source, BgraImage& out) {
    const int ow = out.width;
    const int oh = out.height;
    out.pixels.resize(static_cast<std::size_t>(ow) * oh * 4);
    if (source.width < 1 || source.height < 1 || source.data == nullptr) {
        std::fill(out.pixels.begin(), out.pixels.end(), std::uint8_t{0});
        return;
    }
    if (source.width == ow && source.height == oh) {
        for (int y = 0; y < oh; ++y) {
            std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * ow * 4, source.row(y),
                        static_cast<std::size_t>(ow) * 4);
        }
        return;
    }
    std::vector<int> column(static_cast<std::size_t>(ow));
    for (int x = 0; x < ow; ++x) {
        column[x] = static_cast<int>(
            std::min<std::int64_t>(source.width - 1, static_cast<std::int64_t>(x) * source.width / ow));
    }
    for (int y = 0; y < oh; ++y) {
        const int sy = static_cast<int>(
            std::min<std::int64_t>(source.height - 1, static_cast<std::int64_t>(y) * source.height / oh));
        const auto* src = reinterpret_cast<const std::uint32_t*>(source.row(sy));
        auto* dst = reinterpret_cast<std::uint32_t*>(out.pixels.data() + static_cast<std::size_t>(y) * ow * 4);
        for (int x = 0; x < ow; ++x) dst[x] = src[column[x]];
    }
}

void draw_cursor(BgraImage& frame, const CursorImage& cursor, int source_width, int source_height) {
    if (source_width < 1 || source_height < 1 || cursor.width < 1 || cursor.height < 1) return;
    const auto to_frame_x = [&](std::int64_t x) { return x * frame.width / source_width; };
    const auto to_frame_y = [&](std::int64_t y) { return y * frame.height / source_height; };
    const int x0 = static_cast<int>(std::clamp<std::int64_t>(to_frame_x(cursor.x), 0, frame.width));
    const int x1 = static_cast<int>(std::clamp<std::int64_t>(to_frame_x(cursor.x + cursor.width) + 1, 0, frame.width));
    const int y0 = static_cast<int>(std::clamp<std::int64_t>(to_frame_y(cursor.y), 0, frame.height));
    const int y1 =
        static_cast<int>(std::clamp<std::int64_t>(to_frame_y(cursor.y + cursor.height) + 1, 0, frame.height));
    for (int y = y0; y < y1; ++y) {
        const std::int64_t window_y = static_cast<std::int64_t>(y) * source_height / frame.height;
        const std::int64_t cy = window_y - cursor.y;
        if (cy < 0 || cy >= cursor.height) continue;
        for (int x = x0; x < x1; ++x) {
            const std::int64_t window_x = static_cast<std::int64_t>(x) * source_width / frame.width;
            const std::int64_t cx = window_x - cursor.x;
            if (cx < 0 || cx >= cursor.width) continue;
            const std::uint32_t argb = cursor.argb[static_cast<std::size_t>(cy) * cursor.width + cx];
            const std::uint32_t alpha = argb >> 24;
            if (alpha == 0) continue;
            std::uint8_t* p = frame.pixels.data() + (static_cast<std::size_t>(y) * frame.width + x) * 4;
            // Premultiplied "over": colour + background * (1 - alpha).
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t colour = (argb >> (8 * c)) & 0xFF;
                p[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, colour + p[c] * (255 - alpha) / 255));
            }
        }
    }
}

}  // namespace brivon::capture
