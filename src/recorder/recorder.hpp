#pragma once
// The life of a recording: start, pause and resume, stop into a sealed clip,
// discard. Joins the artwork folders, the capture thread, the AI-use watch,
// the facts file and the seal.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "capture/capture_slot.hpp"
#include "commands/command_specs.hpp"
#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "recorder/active_recording.hpp"
#include "updates/update_state.hpp"
#include "watch/watch.hpp"

namespace brivon::recorder {

inline constexpr std::string_view kChooseWindowText = "Choose a window to record.";
inline constexpr std::string_view kAlreadyRecordingText = "A recording is already in progress.";
inline constexpr std::string_view kWindowGoneText = "That window is no longer open.";
inline constexpr std::string_view kScreenAccessText = "Allow screen recording for Brivon, then try again.";
inline constexpr std::string_view kCouldNotStartText = "The recording could not start.";
inline constexpr std::string_view kCouldNotChangeText = "The recording could not be changed.";
inline constexpr std::string_view kNoRecordingText = "There is no recording in progress.";
inline constexpr std::string_view kCouldNotStopText = "The recording could not be stopped.";
inline constexpr std::string_view kNotFinalizedText =
    "The recording stopped, but its file could not be finalized. The file stays on this computer.";
inline constexpr std::string_view kCouldNotSealText = "The recording could not be sealed.";

// The text a start failure shows for a capture's answer.
std::string_view start_failure_text(capture::CaptureStartError code);

// Whether a finished clip has the length the condensing rule gives for
// `seconds` of recording (within the tolerance of frame timing).
bool is_lapse_clip(const std::filesystem::path& clip, std::uint64_t seconds);

struct FinishedRecording {
    std::filesystem::path clip;
    std::optional<std::string> ai_use;
};

class Recorder {
public:
    Recorder(RecorderState& state, capture::CaptureSlot& slot, watch::WatchState& watch,
             updates::UpdateState& updates, EventSink& events)
        : state_(state), slot_(slot), watch_(watch), updates_(updates), events_(events) {}

    Result<std::string> start(const commands::StartRecordingArgs& args);
    Json current();
    Result<void> set_paused(const commands::SetRecordingPausedArgs& args);
    // Runs on a worker: completes the clip, writes its facts and seal.
    Result<std::string> stop(std::uint64_t seconds);
    Result<void> discard();
    // The shared end of stop and discard.
    Result<FinishedRecording> finish();
    // For quitting: the running capture completes its file; nothing else is
    // written and the record stays.
    bool stop_capture_only() { return capture::stop_capture(slot_); }

private:
    void emit_save_progress(const std::filesystem::path& clip);

    RecorderState& state_;
    capture::CaptureSlot& slot_;
    watch::WatchState& watch_;
    updates::UpdateState& updates_;
    EventSink& events_;
};

}  // namespace brivon::recorder
