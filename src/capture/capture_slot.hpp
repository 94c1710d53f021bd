#pragma once
// The one capture that may run, as the rest of the program sees it.

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/preview.hpp"
#include "core/poisonable.hpp"
#include "core/wakeup.hpp"

namespace brivon::capture {

enum class CaptureStartError : int {
    Permission = 1,
    WindowGone = 2,
    Busy = 3,
    Failed = 4,
    // Only at completion: the disk filled while recording. The frames
    // written before stay playable.
    DiskFull = 5,
};

// What the capture thread answers, at its start and at its end: success
// (no error) or why not.
using CaptureOutcome = std::optional<CaptureStartError>;

// The receiving end of the capture's completion answer, waited on by one
// taker at a time.
struct CompletionReceiver {
    std::mutex mutex;
    std::future<CaptureOutcome> answer;
};

struct CaptureHandle {
    std::shared_ptr<std::atomic<bool>> pause;
    std::shared_ptr<std::atomic<bool>> stop;
    SharedPreviewCell preview;
    std::shared_ptr<CompletionReceiver> completion;
    // Wakes the capture thread after a flag or the preview request changed,
    // so it can sleep until it has something to do.
    std::shared_ptr<Wakeup> wake;
};

using CaptureSlot = Poisonable<std::optional<CaptureHandle>>;

// Ends the running capture and waits, without a time limit, until its clip
// file is complete. False at once when the slot is poisoned or empty, and
// false when the capture answers a failure or ends without answering.
bool stop_capture(CaptureSlot& slot);

// The same, with the capture's answer: success (no error), its failure
// code, or Failed when the slot was poisoned or empty or no answer came.
CaptureOutcome stop_capture_with_outcome(CaptureSlot& slot);

}  // namespace brivon::capture
