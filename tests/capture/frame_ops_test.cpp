#include "capture/frame_ops.hpp"

#include <gtest/gtest.h>

#include <random>

namespace brivon::capture {
namespace {

TEST(FrameOps, NearestNeighbourFollowsTheRule) {
    const struct {
        int sw, sh, ow, oh;
    } cases[] = {{7, 5, 4, 2}, {3, 3, 8, 6}, {1921, 1081, 1920, 1080}, {640, 480, 640, 480}, {5, 9, 2, 2}};
    std::mt19937 random(5);
    for (const auto& c : cases) {
        BgraImage source{c.sw, c.sh, std::vector<std::uint8_t>(static_cast<std::size_t>(c.sw) * c.sh * 4)};
        for (auto& b : source.pixels) b = static_cast<std::uint8_t>(random());
        BgraImage out{c.ow, c.oh, {}};
        scale_nearest(source.view(), out);
        ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(c.ow) * c.oh * 4);
        for (int y = 0; y < c.oh; ++y) {
            for (int x = 0; x < c.ow; ++x) {
                const int sx = std::min(c.sw - 1, x * c.sw / c.ow);
                const int sy = std::min(c.sh - 1, y * c.sh / c.oh);
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(out.pixels[(static_cast<std::size_t>(y) * c.ow + x) * 4 + k],
                              source.pixels[(static_cast<std::size_t>(sy) * c.sw + sx) * 4 + k])
                        << c.sw << "x" << c.sh << " to " << c.ow << "x" << c.oh << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(FrameOps, CursorIsBlendedWhereItLies) {
    BgraImage frame{10, 10, std::vector<std::uint8_t>(400, 100)};
    CursorImage cursor;
    cursor.x = 8;   // partly outside the right edge
    cursor.y = -1;  // and above the top
    cursor.width = 4;
    cursor.height = 3;
    // Opaque white, half-transparent black (premultiplied), and clear.
    cursor.argb = {0xFFFFFFFF, 0x80000000, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0x80000000,
                   0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, 0x00000000, 0xFFFFFFFF};
    draw_cursor(frame, cursor, 10, 10);
    auto at = [&](int x, int y) { return frame.pixels[(static_cast<std::size_t>(y) * 10 + x) * 4]; };
    EXPECT_EQ(at(8, 0), 255);
    EXPECT_EQ(at(9, 0), 100 * 127 / 255);
    EXPECT_EQ(at(8, 1), 255);
    EXPECT_EQ(at(8, 2), 100) << "below the cursor";
    EXPECT_EQ(at(7, 0), 100) << "left of the cursor";
}

}  // namespace
}  // namespace brivon::capture
