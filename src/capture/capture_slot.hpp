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
#include "media/write_record.hpp"

namespace brivon::capture {

enum class CaptureStartError : int {
    Permission = 1,
    WindowGone = 2,
    Busy = 3,
    Failed = 4,
    // Only at completion: the disk filled while recording. The frames
    // written before stay playable.
    DiskFull = 5,
    // Only at completion: the clip on disk is not what the encoder wrote
    // (another program wrote into it). It is left as it lies.
    Changed = 6,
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

// What the capture wrote into its clip, as it wrote it: filled in by the
// capture thread before it answers its completion.
using WrittenClip = std::shared_ptr<std::optional<media::WrittenDigest>>;

struct CaptureHandle {
    std::shared_ptr<std::atomic<bool>> pause;
    std::shared_ptr<std::atomic<bool>> stop;
    SharedPreviewCell preview;
    std::shared_ptr<CompletionReceiver> completion;
    // Wakes the capture thread after a flag or the preview request changed,
    // so it can sleep until it has something to do.
    std::shared_ptr<Wakeup> wake;
    WrittenClip written;
};

using CaptureSlot = Poisonable<std::optional<CaptureHandle>>;

// Ends the running capture and waits, without a time limit, until its clip
// file is complete. False at once when the slot is poisoned or empty, and
// false when the capture answers a failure or ends without answering.
bool stop_capture(CaptureSlot& slot);

// The same, with the capture's answer: success (no error), its failure
// code, or Failed when the slot was poisoned or empty or no answer came.
CaptureOutcome stop_capture_with_outcome(CaptureSlot& slot);

struct CaptureEnd {
    CaptureOutcome outcome;
    // The finished clip's SHA-256 and size from the bytes written, when the
    // capture completed it and could tell.
    std::optional<media::WrittenDigest> written;
};

// The same, with what the capture wrote.
CaptureEnd stop_capture_with_record(CaptureSlot& slot);

}  // namespace brivon::capture
