#include "media/lapse_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "media/letterbox.hpp"

namespace brivon::media {
namespace {

ClipProbe all_key(double seconds, double fps = 15) { return {{}, seconds, fps, true}; }

ClipProbe with_keys(double seconds, std::vector<double> keys, double fps = 15) {
    return {std::move(keys), seconds, fps, false};
}

std::vector<double> every(double from, double step, int count) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(from + step * i);
    return out;
}

TEST(LapsePlan, WorkedExamples) {
    const struct {
        const char* what;
        std::vector<std::optional<ClipProbe>> probes;
        std::uint32_t n;
        std::uint64_t step;
        std::vector<std::uint64_t> counts;
        std::vector<std::size_t> targets;
    } cases[] = {
        {"100 s at 15 fps", {all_key(100)}, 150, 10, {1500}, {150}},
        {"4 s", {all_key(4)}, 15, 4, {60}, {15}},
        {"0.5 s at 15 fps", {all_key(0.5)}, 8, 1, {8}, {8}},
        {"two hours", {all_key(7200)}, 2700, 40, {108000}, {2700}},
        {"two hours in two clips", {all_key(3600), all_key(3600)}, 2700, 40, {54000, 54000}, {1350, 1350}},
        {"60 s and 40 s", {all_key(60), all_key(40)}, 150, 10, {900, 600}, {90, 60}},
        {"30 fps clip and a failed probe", {all_key(10, 30), std::nullopt}, 15, 20, {300, 0}, {15, 0}},
        {"rate below 1 counts as 15", {all_key(10, 0.5)}, 15, 10, {150}, {15}},
    };
    for (const auto& c : cases) {
        const auto plan = plan_lapse(c.probes);
        ASSERT_TRUE(plan) << c.what;
        EXPECT_FALSE(plan->sequential) << c.what;
        EXPECT_EQ(plan->target_frames, c.n) << c.what;
        EXPECT_EQ(plan->step, c.step) << c.what;
        ASSERT_EQ(plan->clips.size(), c.probes.size()) << c.what;
        for (std::size_t i = 0; i < c.probes.size(); ++i) {
            EXPECT_EQ(plan->clips[i].count, c.counts[i]) << c.what << " clip " << i;
            EXPECT_EQ(plan->clips[i].targets_seconds.size(), c.targets[i]) << c.what << " clip " << i;
        }
    }
}

TEST(LapsePlan, TargetsSitInTheMiddleOfEachStepAndStopBeforeTheEnd) {
    const auto hundred = plan_lapse({all_key(100)});
    ASSERT_TRUE(hundred);
    const auto& t = hundred->clips[0].targets_seconds;
    for (std::size_t k = 0; k < t.size(); ++k) EXPECT_DOUBLE_EQ(t[k], (k + 0.5) * 10 / 15) << k;

    // 0.5 s: frames at (k + 0.5) / 15, the last held at 0.5 - 1/15.
    const auto half = plan_lapse({all_key(0.5)});
    ASSERT_TRUE(half);
    const auto& h = half->clips[0].targets_seconds;
    ASSERT_EQ(h.size(), 8u);
    EXPECT_DOUBLE_EQ(h[0], 0.5 / 15);
    EXPECT_DOUBLE_EQ(h[6], 6.5 / 15);
    EXPECT_DOUBLE_EQ(h[7], 0.5 - 1.0 / 15);
}

TEST(LapsePlan, SnapsTargetsToKeyFramesAndDropsNearDuplicates) {
    // 10 s at 15 fps, a key frame every second: N = 15, step 10, targets at
    // 1/3, 1, 5/3, ... s.
    const auto plan = plan_lapse({with_keys(10, every(0, 1, 10))});
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->sequential);
    EXPECT_EQ(plan->clips[0].targets_seconds, every(0, 1, 10));

    // Key frames 0.03 s apart collapse into one time per 0.04 s window.
    const auto dense = plan_lapse({with_keys(2, {0, 0.03, 0.06, 0.09, 0.12, 0.15, 0.18, 0.21, 1.0, 1.5})});
    ASSERT_TRUE(dense);
    EXPECT_FALSE(dense->sequential);
    EXPECT_EQ(dense->clips[0].targets_seconds, (std::vector<double>{0.06, 0.21, 1.0, 1.5}));
}

TEST(LapsePlan, NearestKeyFrame) {
    const std::vector<double> keys = {0, 1, 2, 4};
    const struct {
        double t;
        double expected;
    } cases[] = {{-1, 0}, {0, 0}, {0.4, 0}, {0.5, 0}, {0.6, 1}, {1.5, 1}, {3, 2}, {3.1, 4}, {9, 4}};
    for (const auto& c : cases) EXPECT_EQ(nearest_key_frame(keys, c.t), c.expected) << c.t;
}

TEST(LapsePlan, WhenEveryClipIsDecodedWhole) {
    const auto keys8 = every(0, 1, 8);
    const auto keys7 = every(0, 1, 7);
    const struct {
        const char* what;
        std::vector<std::optional<ClipProbe>> probes;
        bool sequential;
    } cases[] = {
        {"eight key frames", {with_keys(10, keys8)}, false},
        {"seven key frames", {with_keys(10, keys7)}, true},
        {"no key-frame information forces every clip", {all_key(10), with_keys(10, {})}, true},
        {"few key frames in one of two clips", {all_key(10), with_keys(10, keys7)}, true},
        {"snapping leaves one time", {with_keys(10, every(0, 0.01, 8))}, true},
        // The short clip wants one frame and gets exactly one.
        {"one wanted, one kept", {all_key(100), with_keys(0.5, every(0, 0.05, 8))}, false},
        {"a clip adding nothing is not asked", {all_key(10), with_keys(0.01, {})}, false},
    };
    for (const auto& c : cases) {
        const auto plan = plan_lapse(c.probes);
        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(plan->sequential, c.sequential) << c.what;
        EXPECT_EQ(plan->has_targets(), !c.sequential) << c.what;
    }
    const auto short_clip = plan_lapse({all_key(100), with_keys(0.5, every(0, 0.05, 8))});
    ASSERT_EQ(short_clip->clips[1].targets_seconds.size(), 1u);
    EXPECT_DOUBLE_EQ(short_clip->clips[1].targets_seconds[0], 0.35);
}

TEST(LapsePlan, NoPlanWithoutFrames) {
    EXPECT_FALSE(plan_lapse({}));
    EXPECT_FALSE(plan_lapse({std::nullopt, std::nullopt}));
    EXPECT_FALSE(plan_lapse({all_key(0)}));
    EXPECT_FALSE(plan_lapse({all_key(std::nan(""))}));
    EXPECT_FALSE(plan_lapse({all_key(-4)}));
}

TEST(LapsePlan, MinimumFrames) {
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {{1, 2}, {2, 2}, {8, 8}, {15, 15}, {150, 15}};
    for (const auto& [n, minimum] : cases) EXPECT_EQ(lapse_minimum_frames(n), minimum) << n;
}

TEST(Letterbox, Geometry) {
    const struct {
        int w, h, W, H;
        LetterboxGeometry expected;
    } cases[] = {
        {32, 32, 64, 48, {48, 48, 8, 0, 1.5}}, {64, 48, 32, 32, {32, 24, 0, 4, 0.5}},
        {100, 10, 20, 20, {20, 2, 0, 9, 0.2}}, {1, 1000, 64, 48, {1, 48, 31, 0, 0.048}},  // a sliver keeps one column
        {64, 48, 64, 48, {64, 48, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        const auto g = letterbox_geometry(c.w, c.h, c.W, c.H);
        EXPECT_EQ(g.scaled_width, c.expected.scaled_width) << c.w << "x" << c.h;
        EXPECT_EQ(g.scaled_height, c.expected.scaled_height) << c.w << "x" << c.h;
        EXPECT_EQ(g.left, c.expected.left) << c.w << "x" << c.h;
        EXPECT_EQ(g.top, c.expected.top) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(g.scale, c.expected.scale) << c.w << "x" << c.h;
    }
}

TEST(Letterbox, NearestPixelsCentredOnBlack) {
    // A 2 x 2 source of four colours into 6 x 4: scale 2, 4 x 4 at left 1.
    BgraImage source{2, 2, {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0}};
    const BgraImage out = letterbox(source.view(), 6, 4);
    ASSERT_EQ(out.width, 6);
    ASSERT_EQ(out.height, 4);
    const int expected[4][6] = {
        {0, 10, 10, 20, 20, 0},
        {0, 10, 10, 20, 20, 0},
        {0, 30, 30, 40, 40, 0},
        {0, 30, 30, 40, 40, 0},
    };
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            const std::uint8_t* p = &out.pixels[(static_cast<std::size_t>(y) * 6 + x) * 4];
            EXPECT_EQ(p[0], expected[y][x]) << x << "," << y;
            EXPECT_EQ(p[3], 255) << x << "," << y;
        }
    }
    EXPECT_TRUE(letterbox(source.view(), 0, 4).pixels.empty());
}

}  // namespace
}  // namespace brivon::media
