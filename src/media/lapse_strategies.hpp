#pragma once
// The two encoding roads of the time-lapse builder. Internal to the builder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "media/lapse_output.hpp"
#include "media/lapse_plan.hpp"

namespace brivon::media {

// The seek road gives up this far from a target, after this many reads per
// target, and after this many targets in a row without a frame.
inline constexpr std::int64_t kSeekTolerance100ns = 20'000'000;
inline constexpr int kSeekReadsPerTarget = 6;
inline constexpr std::int64_t kSeekMinimumGap100ns = 50'000;
inline constexpr int kSeekMissesToAbandon = 4;

struct EncodedRun {
    bool ok = false;          // the road ran to its end
    std::uint64_t total = 0;  // the last "total" reported
};

// Decodes the frame at or after the key frame before each planned target
// (plan.sequential is false). Not ok when a clip cannot be opened or sought,
// a frame cannot be written, four targets in a row give no frame close
// enough, or no frame was written at all; the caller then throws the
// output away and decodes sequentially.
EncodedRun seek_lapse(const std::vector<std::filesystem::path>& clips, const LapsePlan& plan, LapseWriter& writer,
                      const LapseReporter& reporter);

// Decodes every frame of every clip and writes every step-th one, the step
// spreading the plan's N frames (1 without a plan) over all of them. Not
// ok when no clip has a usable length or a frame cannot be written.
EncodedRun sequential_lapse(const std::vector<std::filesystem::path>& clips, const std::optional<LapsePlan>& plan,
                            LapseWriter& writer, const LapseReporter& reporter);

}  // namespace brivon::media
