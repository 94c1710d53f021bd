#pragma once
// The time-lapse schedule of a recording: which frames are written when,
// how many frames a clip of a given length should have, and the quality
// presets. Pure rules, no clocks.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "media/condensing.hpp"

namespace brivon::capture {

using media::lapse_frame_target;

// Whether frame k (counting from 0) is due after `seconds` of recorded time:
// the condensing rule's 15 per second for the first 15 frames, then 1.5 per
// second.
bool frame_due(std::uint64_t k, double seconds);

// How many frames to write in one pass when k have been written: every due
// frame, at most 4, so that a late thread catches up gradually.
inline constexpr int kMaxWritesPerPass = 4;
int frames_due_now(std::uint64_t k, double seconds);

// How many copies of the last frame to add when a capture ends with k
// frames written after `seconds` of recorded time.
std::uint64_t end_fill_count(std::uint64_t k, double seconds);

struct QualityPreset {
    std::uint32_t longest_side_limit = 0;
    std::uint32_t bit_rate = 0;  // bits per second
    std::chrono::milliseconds poll_period{0};
};

inline constexpr QualityPreset kNormalQuality{1920, 1'200'000, std::chrono::milliseconds(66)};
inline constexpr QualityPreset kSaverQuality{960, 700'000, std::chrono::milliseconds(125)};
// Brushwork kept: the rate at which grainy strokes stay clean at the normal
// size (bench/README.md, encoder quality on painting).
inline constexpr QualityPreset kHighQuality{1920, 5'000'000, std::chrono::milliseconds(66)};

enum class Quality : std::uint8_t { Normal, Saver, High };

// "saver" and "high" exactly (case-sensitive); any other text is normal.
Quality quality_from_text(std::string_view text);

inline constexpr QualityPreset quality_preset(Quality quality) {
    switch (quality) {
        case Quality::Saver:
            return kSaverQuality;
        case Quality::High:
            return kHighQuality;
        case Quality::Normal:
            break;
    }
    return kNormalQuality;
}

}  // namespace brivon::capture
