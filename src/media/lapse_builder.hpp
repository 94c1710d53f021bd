#pragma once
// The time-lapse builder: one or more clips into one short MP4 at 15 frames
// per second, about a tenth of the clips' length (at most 180 seconds),
// frames spread evenly over the whole input.
//
// Three ways to build, each falling back on the next:
// - remux: the chosen frames are copied into the output without decoding,
//   every step-th of them when the first try comes out too large. This
//   serves a single clip whose chosen frames are key frames, and several
//   clips when each is made of key frames only and all share one frame
//   size and one set of H.264 parameter sets;
// - seek: each chosen frame is decoded from the key frame before it and
//   encoded again (H.264, 1,200,000 bit/s, every frame a key frame);
// - sequential: every frame of every clip is decoded and every step-th one
//   encoded, for clips that cannot be sought reliably.
// The remux fallbacks write one line each to standard error; nothing else
// is logged.
//
// Runs on the calling thread and sends "recorder-progress" events with
// phase "lapse" from it. Builds into different outputs may run at once.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/event_sink.hpp"

namespace brivon::media {

// What the caller shares with a build.
struct LapseProgress {
    EventSink* events = nullptr;  // progress goes nowhere when null
    // Frames written into the output; read it after the build.
    std::uint64_t frames_written = 0;
};

struct LapseLimits {
    // Compressed frames a remux may gather (79 MiB).
    std::uint64_t remux_payload_bytes = 82'837'504;
    // The largest time-lapse file (80 MiB): a remuxed output above it is
    // tried again with fewer frames; callers refuse larger files.
    std::uint64_t output_bytes = 83'886'080;
};

// The output's bit rate when frames are encoded.
inline constexpr std::int64_t kLapseBitRate = 1'200'000;
// Remux copies frames of at most this many pixels per side.
inline constexpr int kRemuxMaxSide = 3840;
// Remux steps: every frame, then every second chosen frame, and so on.
inline constexpr std::uint32_t kRemuxSteps[] = {1, 2, 4, 8, 16, 32, 64};

// Builds the time-lapse of clips (in order) at output. True when the output
// is complete; frames_written then holds its frame count. On failure a
// partial output may remain: the caller deletes it.
bool build_lapse(const std::vector<std::filesystem::path>& clips, const std::filesystem::path& output,
                 LapseProgress& progress, const LapseLimits& limits = {});

}  // namespace brivon::media
