#include "capture/schedule.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace brivon::capture {
namespace {

TEST(Schedule, FrameTarget) {
    const std::pair<double, std::uint32_t> cases[] = {
        {0.5, 8},
        {5, 15},
        {60, 90},
        {0, 1},
        {-3, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 1},
        {0.01, 1},
        {1, 15},
        {10, 15},
        {10.67, 16},
        {100, 150},
        {1800, 2700},
        {7200, 2700},
        {0.0667, 2},
    };
    for (const auto& [seconds, frames] : cases) EXPECT_EQ(lapse_frame_target(seconds), frames) << seconds;
}

// Runs the schedule as the capture loop does: recorded time advancing in
// steps, due frames written at most four per pass, then the end fill.
std::uint64_t frames_in_clip(double seconds, double step) {
    std::uint64_t k = 0;
    double t = 0;
    while (t < seconds) {
        t = std::min(seconds, t + step);
        k += static_cast<std::uint64_t>(frames_due_now(k, t));
    }
    while (frames_due_now(k, t) > 0) k += static_cast<std::uint64_t>(frames_due_now(k, t));
    return k + end_fill_count(k, seconds);
}

TEST(Schedule, WrittenFramesFollowTheSchedule) {
    // 0.5 s: frames 0..6 are due (frame 7 at 0.533 s), the end adds one.
    std::uint64_t k = 0;
    while (frames_due_now(k, 0.5) > 0) k += static_cast<std::uint64_t>(frames_due_now(k, 0.5));
    EXPECT_EQ(k, 7u);
    EXPECT_EQ(end_fill_count(7, 0.5), 1u);
    // 5 s: the first second's 15, none more until 10.67 s.
    EXPECT_EQ(frames_in_clip(5, 0.066), 15u);
    EXPECT_FALSE(frame_due(15, 10.66));
    EXPECT_TRUE(frame_due(15, 10.667));
    // 60 s: frames 0 to 89.
    EXPECT_EQ(frames_in_clip(60, 0.066), 90u);
    EXPECT_EQ(frames_in_clip(60, 0.125), 90u);
    // Frames due within one pass are capped at four.
    EXPECT_EQ(frames_due_now(0, 1.0), 4);
    EXPECT_EQ(frames_due_now(14, 1.0), 1);
}

TEST(Schedule, EndFill) {
    struct Case {
        std::uint64_t k;
        double seconds;
        std::uint64_t added;
    };
    const Case cases[] = {
        {0, 30, 0},    // nothing was written: nothing to repeat
        {7, 0.5, 1},   // up to the target of 8
        {1, 0.01, 1},  // target at least 2
        {15, 5, 0},    // already complete
        {80, 60, 10},  // 80 of 90: at least four fifths written
        {71, 60, 0},   // 71 of 90: too few to pad
        {72, 60, 18},  // exactly four fifths
        {10, 0.9, 4},  // short clips are always filled (target 14)
    };
    for (const Case& c : cases) EXPECT_EQ(end_fill_count(c.k, c.seconds), c.added) << c.k << " at " << c.seconds;
}

TEST(Schedule, QualityPresets) {
    // text, longest side, bit rate, poll period
    const std::tuple<const char*, std::uint32_t, std::uint32_t, int> cases[] = {
        {"normal", 1920, 1'200'000, 66}, {"saver", 960, 700'000, 125}, {"high", 1920, 5'000'000, 66},
        {"Saver", 1920, 1'200'000, 66},  {"", 1920, 1'200'000, 66},    {"HIGH", 1920, 1'200'000, 66},
    };
    for (const auto& [text, side, rate, poll] : cases) {
        const QualityPreset preset = quality_preset(quality_from_text(text));
        EXPECT_EQ(preset.longest_side_limit, side) << text;
        EXPECT_EQ(preset.bit_rate, rate) << text;
        EXPECT_EQ(preset.poll_period.count(), poll) << text;
    }
}

}  // namespace
}  // namespace brivon::capture
