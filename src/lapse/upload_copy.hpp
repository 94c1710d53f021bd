#pragma once
// The upload copy of one clip ("upload-<stem>.mp4" beside it): the short
// version of the clip that is sent instead of the full recording.
//
// Used by the segment upload after the clip's seal check:
//
//     if (!lapse::upload_copy_reusable(clip, copy)) ...   // optional look
//     media::LapseProgress progress{&events, 0};
//     auto seconds = lapse::build_upload_copy(backend.lapse_builds(), clip, progress);
//     // on success the copy lies at library::upload_copy_path(clip)
//
// The clip must be a finished one (never the clip being recorded: the
// caller's path gate refuses that).

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/result.hpp"
#include "lapse/build_locks.hpp"
#include "media/lapse_builder.hpp"

namespace brivon::lapse {

// Copies and clips smaller than this are no MP4 clip worth sending.
inline constexpr std::uint64_t kSmallestCopiedClip = 33;
inline constexpr std::uint64_t kSmallestReusedCopy = 1025;

// How long a copy of the clip may play: the length the condensing rule
// gives for the clip's recorded seconds (its facts), at least two frames,
// plus 0.08 s; 180.08 s for a clip without facts.
double upload_copy_limit_seconds(const std::filesystem::path& clip);

// The copy's duration when it may be sent as it is: written no earlier
// than the clip, 1,025 bytes to the size limit, an MP4 file whose index
// gives a duration above 0 and within upload_copy_limit_seconds.
std::optional<double> reusable_copy_seconds(const std::filesystem::path& clip, const std::filesystem::path& copy,
                                            std::uint64_t max_bytes = media::LapseLimits{}.output_bytes);

// Whether an existing copy may be sent as it is (reusable_copy_seconds).
bool upload_copy_reusable(const std::filesystem::path& clip, const std::filesystem::path& copy);

// Makes the clip's upload copy at library::upload_copy_path(clip) unless a
// reusable one is there, and answers its length in whole seconds (at
// least 1). A clip that is already condensed (its facts say so and its
// length agrees) is copied byte for byte; any other is built with the
// time-lapse builder, reporting "lapse" progress through progress.
// Texts: kLapseFailedText, kUploadCopyTooLargeText (above
// limits.output_bytes). A failure leaves no copy behind. Blocking: run on
// a worker. Preparations of the same clip wait for each other. The clip's
// path must be canonical (as resolve_take_path gives it): its folder is
// opened without following links, and a path with one is refused.
Result<std::uint64_t> build_upload_copy(BuildLocks& locks, const std::filesystem::path& clip,
                                        media::LapseProgress& progress, const media::LapseLimits& limits = {});

}  // namespace brivon::lapse
