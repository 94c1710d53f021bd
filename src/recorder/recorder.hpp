#pragma once
// The life of a recording: start, pause and resume, stop into a sealed clip,
// discard. Joins the artwork folders, the capture thread, the AI-use watch,
// the facts file and the seal.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "capture/capture_slot.hpp"
#include "capture/window_list.hpp"
#include "commands/command_specs.hpp"
#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "media/condensing.hpp"
#include "media/write_record.hpp"
#include "recorder/active_recording.hpp"
#include "seal/key_store.hpp"
#include "updates/update_state.hpp"
#include "watch/watch.hpp"

namespace brivon::recorder {

inline constexpr Failure kChooseWindowText{"no-window", "Choose a window to record."};
inline constexpr Failure kAlreadyRecordingText{"already-recording", "A recording is already in progress."};
inline constexpr Failure kWindowGoneText{"window-gone", "That window is no longer open."};
// One sentence for each meaning: the window list's and the seal's own.
using capture::kScreenAccessText;
inline constexpr Failure kCouldNotStartText{"start-failed", "The recording could not start."};
inline constexpr Failure kCouldNotChangeText{"change-failed", "The recording could not be changed."};
inline constexpr Failure kNoRecordingText{"not-recording", "There is no recording in progress."};
inline constexpr Failure kCouldNotStopText{"stop-failed", "The recording could not be stopped."};
inline constexpr Failure kNotFinalizedText{
    "not-finalized", "The recording stopped, but its file could not be finalized. The file stays on this computer."};
inline constexpr Failure kCouldNotSealText = seal::kSealFailedText;
inline constexpr Failure kChangedWhileRecordingText{
    "recording-changed-while-recorded",
    "Another program changed the recording's file while it was recorded, so it was not sealed. The file stays on "
    "this computer."};
inline constexpr Failure kDiskFullText{
    "disk-full", "The disk is full, so the recording stopped. What was recorded until then stays on this computer."};

// The recorded window was destroyed (its program closed it) during the
// recording; the page names the program when it knows it.
inline constexpr Failure kWindowClosedText{"window-closed", "The recorded window closed, so the recording stopped."};

// Sent to every window when a recording ends by itself: the moment the disk
// fills (kDiskFullText) or the recorded window closes (kWindowClosedText),
// with {"path": the clip, "error": the sentence, "code": its code,
// "endedAt": when the window went, in Unix milliseconds, or null}. The
// recording stays until it is stopped or discarded: a stop after a full
// disk answers kDiskFullText; one after the window closed seals the clip as
// completed up to that moment.
inline constexpr std::string_view kRecorderErrorEvent = "recorder-error";

// The text a start failure shows for a capture's answer.
Failure start_failure_text(capture::CaptureStartError code);

// Whether a finished clip has the length the condensing rule gives for
// `seconds` of recording (within the tolerance of frame timing).
bool is_lapse_clip(const std::filesystem::path& clip, std::uint64_t seconds);

using media::is_lapse_duration;

struct FinishedRecording {
    std::filesystem::path clip;
    std::optional<std::string> ai_use;
    // The finished clip's SHA-256 and size from the bytes written, which
    // the seal covers; nothing when the capture could not tell.
    std::optional<media::WrittenDigest> written;
};

// Told of every clip a stop sealed: the clip, the digest and size its seal
// signs (the bytes the program wrote) and its statement's text (nothing
// when the statement could not be written). Runs on the stopping worker
// before the stop answers, so it must not wait on anything slow.
using SealedHook = std::function<void(const std::filesystem::path& clip, const media::WrittenDigest& written,
                                      const std::optional<std::string>& statement)>;

class Recorder {
public:
    Recorder(RecorderState& state, capture::CaptureSlot& slot, watch::WatchState& watch, updates::UpdateState& updates,
             EventSink& events)
        : state_(state), slot_(slot), watch_(watch), updates_(updates), events_(events) {}

    Result<std::string> start(const commands::StartRecordingArgs& args);
    Json current();
    Result<void> set_paused(const commands::SetRecordingPausedArgs& args);
    // Runs on a worker: completes the clip, writes its facts and seal.
    Result<std::string> stop(std::uint64_t seconds);
    Result<void> discard();
    // Set once, before any recording starts.
    void set_sealed_hook(SealedHook hook) { sealed_hook_ = std::move(hook); }
    // The shared end of stop and discard. A stop passes its seconds: when the
    // clip cannot be finished but stays on disk, its facts then keep what
    // this process knows (the seconds and the AI use) for the recovery.
    Result<FinishedRecording> finish(std::optional<std::uint64_t> stop_seconds = std::nullopt);
    // For quitting, a restart or a signal: the running recording ends as a
    // stop ends it (clip, facts and seal) with the seconds its record gives
    // (exit_seconds). A stop or discard under way is waited for. Nothing
    // when no recording runs.
    std::optional<Result<std::string>> stop_for_exit();

private:
    void emit_save_progress(const std::filesystem::path& clip);
    Result<std::string> stop_serialized(std::uint64_t seconds);
    void report_disk_full(const std::filesystem::path& clip);
    void report_window_gone(const std::filesystem::path& clip, std::int64_t ended_at);

    RecorderState& state_;
    capture::CaptureSlot& slot_;
    watch::WatchState& watch_;
    updates::UpdateState& updates_;
    EventSink& events_;
    // Held for the whole of a stop or discard, so that ending the program
    // waits until a stop under way has written its facts and seal.
    std::mutex stop_mutex_;
    SealedHook sealed_hook_;
};

}  // namespace brivon::recorder
