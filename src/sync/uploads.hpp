#pragma once
// The two upload commands: a clip's segment (its upload copy, or the clip
// itself) with its signed manifest, and an artwork's process time-lapse with
// the list of clips it was made from. Both check everything they can before
// anything is sent, then hand the file to the upload runner.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_specs.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "sync/address_rule.hpp"
#include "sync/upload_runner.hpp"

namespace brivon::sync {

inline constexpr Failure kSignInRequiredText{"sign-in-required", "Sign in required."};
inline constexpr Failure kSegmentFailedText{"segment-failed",
                                            "This clip could not be uploaded. It stays on this computer."};
inline constexpr Failure kSegmentOfflineText{"segment-offline",
                                             "The website is not running, so this clip is waiting on this computer."};
inline constexpr Failure kProcessFailedText{"process-failed", "The time-lapse could not be uploaded."};
inline constexpr Failure kProcessUploadFailedText{
    "process-upload-failed", "The time-lapse could not be uploaded. The clips stay on this computer."};
inline constexpr Failure kProcessTooLargeText{
    "process-too-large", "That time-lapse could not be uploaded. The clips stay on this computer."};
inline constexpr Failure kProcessOfflineText{
    "process-offline", "The website is not running, so the time-lapse is waiting on this computer."};

inline constexpr std::uint64_t kMaxUploadBytes = 83'886'080;

// An access token is 20 to 16,000 bytes with no line break in it.
bool token_acceptable(std::string_view token);

// The upload commands send only to web_origin (see address_rule.hpp), by
// default the build's web application.

// Sends a segment: the checks, then the runner with the manifest and
// signature as the form's fields. The upload counts as done only when the
// web application's reply names the manifest's segment. Blocking: run on a
// worker.
Result<void> upload_segment(const commands::UploadSegmentArgs& args, EventSink& events, const UploadLimits& limits = {},
                            std::string_view web_origin = configured_web_origin());

// The takes list as the form carries it: compact JSON, members name,
// recordedAt, seconds.
std::string process_takes_text(const std::vector<commands::ProcessTake>& takes);

// Sends the process time-lapse, then deletes it and its note once the web
// application's reply confirms it. Blocking: run on a worker.
Result<void> upload_process(const commands::UploadProcessArgs& args, EventSink& events, const UploadLimits& limits = {},
                            std::string_view web_origin = configured_web_origin());

// Whether a reply is the web application's success envelope ({"data": …}),
// and for a segment, one whose data names segment_id.
bool reply_confirms(std::string_view reply, std::optional<std::string_view> segment_id = std::nullopt);

}  // namespace brivon::sync
