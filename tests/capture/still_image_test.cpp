#include "capture/still_image.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <random>

#include "core/base64.hpp"
#include "platform/linux/window_scaler.hpp"

namespace brivon::capture {
namespace {

BgraImage random_image(int w, int h, unsigned seed) {
    BgraImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    std::mt19937 random(seed);
    for (auto& b : image.pixels) b = static_cast<std::uint8_t>(random());
    return image;
}

// The averaging rule written out plainly, block by block.
BgraImage reference_downscale(const BgraImage& source, int max_side = kStillMaxSide) {
    const Size size = fit_within(source.width, source.height, max_side);
    BgraImage out{size.width, size.height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(size.width) * size.height * 4)};
    const std::int64_t w = source.width, h = source.height, ow = size.width, oh = size.height;
    for (std::int64_t y = 0; y < oh; ++y) {
        const std::int64_t y0 = h * y / oh, y1 = std::min(std::max(h * (y + 1) / oh, y0 + 1), h);
        for (std::int64_t x = 0; x < ow; ++x) {
            const std::int64_t x0 = w * x / ow, x1 = std::min(std::max(w * (x + 1) / ow, x0 + 1), w);
            for (int c = 0; c < 4; ++c) {
                std::uint64_t sum = 0;
                for (std::int64_t sy = y0; sy < y1; ++sy)
                    for (std::int64_t sx = x0; sx < x1; ++sx) sum += source.pixels[(sy * w + sx) * 4 + c];
                out.pixels[(y * ow + x) * 4 + c] = static_cast<std::uint8_t>(sum / ((y1 - y0) * (x1 - x0)));
            }
        }
    }
    return out;
}

TEST(StillImage, OutputSizes) {
    const struct {
        int w, h;
        Size expected;
    } cases[] = {
        {1280, 720, {1280, 720}},  {0, 0, {1, 1}},          {1281, 100, {1280, 100}}, {3840, 2160, {1280, 720}},
        {1920, 1080, {1280, 720}}, {100, 5000, {26, 1280}}, {60000, 1, {1280, 1}},    {2561, 3, {1280, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(still_size(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

// The same rule under the live preview's smaller limit.
TEST(StillImage, OutputSizesWithinAnotherLimit) {
    const struct {
        int w, h, limit;
        Size expected;
    } cases[] = {
        {3840, 2160, 640, {640, 360}}, {1920, 1080, 640, {640, 360}}, {640, 480, 640, {640, 480}},
        {641, 10, 640, {640, 10}},     {100, 5000, 640, {13, 640}},   {0, 0, 640, {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_within(c.w, c.h, c.limit), c.expected) << c.w << "x" << c.h << " within " << c.limit;
    }
}

TEST(StillImage, DownscaleMatchesTheAveragingRule) {
    const struct {
        int w, h;
    } sizes[] = {{1281, 7}, {1999, 1001}, {2560, 1440}, {3, 2600}, {4001, 33}, {640, 480}};
    unsigned seed = 1;
    for (const auto& s : sizes) {
        const BgraImage source = random_image(s.w, s.h, seed++);
        const BgraImage ours = downscale_for_still(source.view());
        const BgraImage expected = reference_downscale(source);
        ASSERT_EQ(ours.width, expected.width);
        ASSERT_EQ(ours.height, expected.height);
        EXPECT_EQ(ours.pixels, expected.pixels) << s.w << "x" << s.h;
        BgraImage small;
        downscale_within(source.view(), 640, small);
        const BgraImage expected_small = reference_downscale(source, 640);
        ASSERT_EQ(small.width, expected_small.width);
        ASSERT_EQ(small.height, expected_small.height);
        EXPECT_EQ(small.pixels, expected_small.pixels) << s.w << "x" << s.h << " within 640";
    }
}

// Thumbnails scaled in the X server: one bilinear step while it halves the
// longer side at most; beyond, two, one of them an exact halving, and the
// middle picture never more than twice the output.
TEST(StillImage, ServerScalingSteps) {
    const struct {
        int w, h;
        x11::ScaleSteps expected;
    } cases[] = {
        {640, 360, {{640, 360}, {640, 360}, false}},   {320, 240, {{320, 240}, {320, 240}, false}},
        {1280, 720, {{640, 360}, {640, 360}, false}},  {1281, 720, {{641, 360}, {640, 360}, true}},
        {1920, 1080, {{960, 540}, {640, 360}, true}},  {2560, 1440, {{1280, 720}, {640, 360}, true}},
        {3840, 2160, {{1280, 720}, {640, 360}, true}}, {3000, 600, {{1280, 256}, {640, 128}, true}},
        {1, 8000, {{2, 1280}, {1, 640}, true}},        {1921, 1081, {{961, 541}, {640, 360}, true}},
    };
    for (const auto& c : cases) {
        const auto steps = x11::scaling_steps(c.w, c.h, 640);
        EXPECT_EQ(steps, c.expected) << c.w << "x" << c.h << ": " << steps.middle.width << "x" << steps.middle.height
                                     << " then " << steps.out.width << "x" << steps.out.height;
    }
}

TEST(StillImage, NearBlackThreshold) {
    // 100 pixels; near black means blue, green and red all below 8.
    const struct {
        int bright;
        std::uint8_t dark_value;
        bool blank;
    } cases[] = {{0, 0, true}, {2, 7, true}, {3, 0, false}, {100, 0, false}, {0, 8, false}};
    for (const auto& c : cases) {
        BgraImage image{10, 10, std::vector<std::uint8_t>(400, c.dark_value)};
        for (int i = 0; i < c.bright; ++i) image.pixels[i * 4 + 2] = 200;
        EXPECT_EQ(is_near_black(image.view()), c.blank) << c.bright << " bright, dark " << int(c.dark_value);
    }
}

TEST(StillImage, DataUrlHoldsAJpegOfTheScaledSize) {
    BgraImage source{1920, 1080, std::vector<std::uint8_t>(1920u * 1080 * 4)};
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            std::uint8_t* p = &source.pixels[(static_cast<std::size_t>(y) * 1920 + x) * 4];
            p[0] = 40;                                // blue
            p[1] = static_cast<std::uint8_t>(y / 5);  // green
            p[2] = 220;                               // red
        }
    const auto url = still_image_data_url(source.view());
    ASSERT_TRUE(url);
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_EQ(url->rfind(prefix, 0), 0u);
    const auto jpeg = base64_decode(std::string_view(*url).substr(prefix.size()));
    ASSERT_TRUE(jpeg);
    tjhandle decoder = tjInitDecompress();
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    ASSERT_EQ(tjDecompressHeader3(decoder, jpeg->data(), jpeg->size(), &w, &h, &subsampling, &colorspace), 0);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    ASSERT_EQ(tjDecompress2(decoder, jpeg->data(), jpeg->size(), rgb.data(), w, 0, h, TJPF_RGB, 0), 0);
    tjDestroy(decoder);
    // The middle pixel keeps its colour, channels in the right places.
    const std::uint8_t* mid = &rgb[(static_cast<std::size_t>(360) * w + 640) * 3];
    EXPECT_NEAR(mid[0], 220, 6);
    EXPECT_NEAR(mid[1], 108, 6);
    EXPECT_NEAR(mid[2], 40, 6);
}

TEST(StillImage, RefusesImpossibleSizes) {
    std::vector<std::uint8_t> pixels(16);
    EXPECT_FALSE(jpeg_data_url(BgraView{pixels.data(), 0, 1, 4}));
    EXPECT_FALSE(jpeg_data_url(BgraView{pixels.data(), 65536, 1, 65536 * 4}));
    EXPECT_FALSE(jpeg_data_url(BgraView{pixels.data(), 2, 2, 4})) << "stride shorter than a row";
    EXPECT_TRUE(jpeg_data_url(BgraView{pixels.data(), 2, 2, 8}));
}

}  // namespace
}  // namespace brivon::capture
