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
#include "lapse/upload_record.hpp"
#include "media/lapse_builder.hpp"
#include "media/write_record.hpp"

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

// Makes the upload copy of a clip its stop has just sealed, once, while the
// bytes are fresh, and keeps its record (upload_record.hpp): written is the
// SHA-256 and size of the clip as the writer kept them, which its seal
// signs. A condensed clip (as build_upload_copy tells) is copied as it is,
// exactly its written bytes, by the kernel (sharing the blocks where the
// file system can), and its copy's hash is the writer's: the clip is not
// read again to hash it. Any other clip's copy is built and then hashed.
// The copy is written under a hidden name, synced and renamed into place
// before the record is written, so a crash leaves either no record or a
// whole copy beside it. Nothing is made when the clip's size is not the
// written size. Blocking: a worker runs it after the stop, holding the
// copy's path (hold) from before the stop answered, so that a sync of the
// clip waits for it. The clip's path must be canonical. True when the
// record was written.
bool make_upload_copy_after_stop(BuildLocks::Hold hold, const std::filesystem::path& clip,
                                 const media::WrittenDigest& written, const media::LapseLimits& limits = {});

// The upload copy a stop made, when its record is there and agrees with
// the files: the clip has the size it was written with, and the copy the
// recorded size and passes reusable_copy_seconds. Sizes and the index are
// all that is looked at; the copy's bytes are checked as they are sent.
struct KeptUploadCopy {
    UploadRecord record;
    std::uint64_t seconds = 0;  // the copy's length in whole seconds, at least 1
};
std::optional<KeptUploadCopy> kept_upload_copy(const std::filesystem::path& clip,
                                               std::uint64_t max_bytes = media::LapseLimits{}.output_bytes);

}  // namespace brivon::lapse
