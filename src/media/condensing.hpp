#pragma once
// The condensing rule every clip and time-lapse follows, and the one home of
// its numbers: clips play at 15 frames per second; the first second of work
// is kept in real time (15 frames), then one second of clip for every ten
// seconds of work (1.5 frames per second of work); a condensed clip has at
// most 2,700 frames, 180 seconds of clip. Pure rules, no clocks.

#include <cstdint>

namespace brivon::media {

inline constexpr int kFramesPerSecond = 15;
// Frames kept per second of work once the first second is written.
inline constexpr double kCondensedFramesPerSecond = 1.5;
inline constexpr std::uint32_t kMaxLapseFrames = 2700;
inline constexpr double kMaxLapseSeconds = static_cast<double>(kMaxLapseFrames) / kFramesPerSecond;
// How much longer a clip may play than its frames: the last frame's own
// duration and the rounding of timestamps.
inline constexpr double kLengthSlackSeconds = 0.08;

// The frame count a clip of `seconds` recorded seconds should have: the
// first second in real time, then one frame per ten recorded seconds at
// 15 frames per second, at least 1 and at most 2,700.
std::uint32_t lapse_frame_target(double seconds);

// Whether a clip lasting duration_seconds has the length the rule gives for
// `seconds` of recording (within the tolerance of frame timing).
bool is_lapse_duration(double duration_seconds, std::uint64_t seconds);

}  // namespace brivon::media
