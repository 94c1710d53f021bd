#pragma once
// The artwork's process time-lapse: "timelapse-process.mp4" built from all
// clips of the artwork folder, with its note "timelapse-process.json", and
// reused while neither the clips nor the file have changed since.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "lapse/build_locks.hpp"
#include "media/lapse_builder.hpp"

namespace brivon::lapse {

inline constexpr std::string_view kLapseFileName = "timelapse-process.mp4";
inline constexpr std::string_view kLapseNoteName = "timelapse-process.json";
// A file smaller than this cannot be a time-lapse worth reusing.
inline constexpr std::uint64_t kSmallestReusedLapse = 1025;

struct ArtworkLapse {
    std::filesystem::path path;
    std::vector<std::string> takes;  // clip file names, ascending
    std::uint64_t bytes = 0;
    std::uint64_t seconds = 0;

    // {"path", "takes", "bytes", "seconds"}
    Json to_json() const;
};

// The artwork's time-lapse, built when there is none that is current. The
// clip being recorded (recording) is left out; every other clip must pass
// its seal check. Texts: the artwork folder's, kNoSegmentText, the seal
// texts, kLapseFailedText, kLapseTooLargeText (above limits.output_bytes).
// A failed build leaves no time-lapse file behind. Blocking: run on a
// worker. Requests for the same artwork wait for each other.
Result<ArtworkLapse> prepare_timelapse(BuildLocks& locks, std::string_view artwork_id,
                                       const std::optional<std::filesystem::path>& recording, EventSink* events,
                                       const media::LapseLimits& limits = {});

// The artwork's time-lapse when one is on disk and current, found without
// building one or checking seals; nothing otherwise (also for an unknown
// artwork).
std::optional<ArtworkLapse> find_timelapse(std::string_view artwork_id,
                                           const std::optional<std::filesystem::path>& recording);

}  // namespace brivon::lapse
