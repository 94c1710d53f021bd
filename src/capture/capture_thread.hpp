#pragma once
// The capture of one window for one recording, on its own thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "capture/capture_slot.hpp"
#include "capture/clip_sink.hpp"
#include "capture/schedule.hpp"

namespace brivon::capture {

// What the starter hands the capture thread.
struct CaptureStart {
    std::promise<CaptureOutcome> started;    // answered once, when running or failed
    std::promise<CaptureOutcome> completed;  // answered once, at the very end
    std::filesystem::path clip_path;
    std::shared_ptr<std::atomic<bool>> pause;
    std::shared_ptr<std::atomic<bool>> stop;
    SharedPreviewCell preview;
    std::shared_ptr<Wakeup> wake = std::make_shared<Wakeup>();
    // Filled in with what the sink wrote before completed is answered.
    WrittenClip written = std::make_shared<std::optional<media::WrittenDigest>>();
    std::uint32_t window = 0;
    bool show_cursor = false;
    Quality quality = Quality::Normal;
    OpenClipSink open_sink = open_clip_encoder;
    // Called once, on the capture thread, the moment a write finds the disk
    // full; the capture then ends and answers DiskFull at completion.
    std::function<void()> on_disk_full;
    // Called once, on the capture thread, when the window is destroyed
    // during the recording, with the moment it went (Unix milliseconds),
    // after the clip has been completed up to that moment. The capture
    // ends there.
    std::function<void(std::int64_t)> on_window_gone;
};

// Starts the "brivon-capture" thread. False when the thread cannot be
// started; both promises are then dropped unanswered.
bool spawn_capture_thread(CaptureStart start);

// The thread's body, for callers that bring their own thread.
void run_capture(CaptureStart start);

}  // namespace brivon::capture
