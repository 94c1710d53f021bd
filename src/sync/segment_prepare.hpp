#pragma once
// Getting a finished clip ready to be sent as a segment: its integrity is
// checked against its seal, its upload copy is made (or reused), and both
// files' hashes are given for the manifest the user interface signs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "lapse/build_locks.hpp"
#include "library/takes.hpp"

namespace brivon::sync {

inline constexpr Failure kSegmentNotUploadedText{"segment-refused", "This clip could not be uploaded."};
inline constexpr Failure kNotFinishedSavingText{
    "not-saved", "This recording did not finish saving and cannot be synced. Its file stays on this computer."};

struct PreparedSegment {
    std::string capture_hash;  // SHA-256 of the clip, lower-case hexadecimal
    std::filesystem::path upload_path;
    std::string upload_hash;  // SHA-256 of the upload copy
    std::optional<std::string> ai_use;
    std::uint64_t seconds = 0;  // the copy's length, at least 1
    std::uint64_t bytes = 0;    // the copy's size
    // Whether the clip has a seal that vouched for the bytes read; a clip
    // saved from an interrupted recording has none, and its manifest says so.
    bool sealed = false;

    // Members in this order: captureHash, uploadPath, uploadHash, aiUse,
    // seconds, bytes, sealed.
    Json to_json() const;
};

// Uses the upload copy and hashes a stop kept for the clip when they hold
// up (see lapse::kept_upload_copy), reading neither file; otherwise checks
// the clip against its seal by hashing it, makes or reuses the copy and
// hashes that. Blocking: run on a worker. Reports "read" progress while
// hashing and "lapse" progress while building the copy.
Result<PreparedSegment> prepare_segment_file(std::string_view path_text, const library::CurrentClip& current_clip,
                                             lapse::BuildLocks& builds, EventSink& events);

}  // namespace brivon::sync
