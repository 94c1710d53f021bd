#pragma once
// Which source frames a time-lapse takes: the frame count it aims for, the
// step between taken frames, and for each clip the times to read, snapped
// to key frames where the clip has them. Pure rules over clip probes.

#include <cstdint>
#include <optional>
#include <vector>

#include "media/clip_probe.hpp"
#include "media/condensing.hpp"

namespace brivon::media {

// Frames per second of every time-lapse, and of a clip whose own rate is
// unusable.
inline constexpr double kLapseFps = kFramesPerSecond;
// At most this many frames are taken per clip.
inline constexpr std::uint64_t kMaxLapseTargets = kMaxLapseFrames;
// Snapped times closer than this to the previous one are dropped.
inline constexpr double kKeyFrameSnapSeconds = 0.04;
// A clip with key frames but no more than this many of them is decoded
// from start to end: seeking would land far from most targets.
inline constexpr std::size_t kFewKeyFrames = 7;

struct LapseClipPlan {
    double fps = kLapseFps;    // the clip's frame rate when usable, else 15
    double source_frames = 0;  // duration x fps, 0 for an unusable duration
    std::uint64_t count = 0;   // source_frames rounded; 0: the clip adds nothing
    bool all_key_frames = false;
    // The presentation times to take, ascending; empty when the clip adds
    // nothing or the plan is sequential.
    std::vector<double> targets_seconds;
};

struct LapsePlan {
    std::uint32_t target_frames = 1;  // N, the frames the time-lapse aims for
    std::uint64_t step = 1;           // every step-th source frame is taken
    // Every clip must be decoded from start to end (no clip can be sought
    // reliably); targets are then empty.
    bool sequential = false;
    std::vector<LapseClipPlan> clips;  // one per input clip, in input order

    // Whether some clip has targets (the remux and seek strategies need them).
    bool has_targets() const;
};

// The plan for clips with these probes (nothing for a clip whose probe
// failed: it adds no frames). Nothing when the clips hold no frames at all.
std::optional<LapsePlan> plan_lapse(const std::vector<std::optional<ClipProbe>>& probes);

// The key-frame time nearest to t: the first at or after t against the one
// before it, the earlier on a tie. key_frames is ascending and not empty.
double nearest_key_frame(const std::vector<double>& key_frames, double t);

// The fewest frames a built time-lapse has: short outputs repeat their last
// frame up to min(15, max(2, N)).
std::uint64_t lapse_minimum_frames(std::uint32_t target_frames);

}  // namespace brivon::media
