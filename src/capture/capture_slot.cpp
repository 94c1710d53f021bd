#include "capture/capture_slot.hpp"

namespace brivon::capture {

bool stop_capture(CaptureSlot& slot) { return !stop_capture_with_outcome(slot).has_value(); }

CaptureOutcome stop_capture_with_outcome(CaptureSlot& slot) {
    CaptureHandle handle;
    {
        auto guard = slot.lock();
        if (!guard || !**guard) return CaptureStartError::Failed;
        handle = std::move(***guard);
        (*guard)->reset();
    }
    handle.stop->store(true);
    if (handle.wake) handle.wake->notify();
    if (!handle.completion) return CaptureStartError::Failed;
    std::lock_guard receiver(handle.completion->mutex);
    if (!handle.completion->answer.valid()) return CaptureStartError::Failed;
    try {
        return handle.completion->answer.get();
    } catch (const std::future_error&) {
        // The capture thread ended without answering.
        return CaptureStartError::Failed;
    }
}

}  // namespace brivon::capture
