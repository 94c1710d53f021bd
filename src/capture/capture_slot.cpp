#include "capture/capture_slot.hpp"

namespace brivon::capture {

bool stop_capture(CaptureSlot& slot) { return !stop_capture_with_outcome(slot).has_value(); }

CaptureOutcome stop_capture_with_outcome(CaptureSlot& slot) { return stop_capture_with_record(slot).outcome; }

CaptureEnd stop_capture_with_record(CaptureSlot& slot) {
    CaptureHandle handle;
    {
        auto guard = slot.lock();
        if (!guard || !**guard) return {CaptureStartError::Failed, std::nullopt};
        handle = std::move(***guard);
        (*guard)->reset();
    }
    handle.stop->store(true);
    if (handle.wake) handle.wake->notify();
    if (!handle.completion) return {CaptureStartError::Failed, std::nullopt};
    std::lock_guard receiver(handle.completion->mutex);
    if (!handle.completion->answer.valid()) return {CaptureStartError::Failed, std::nullopt};
    CaptureEnd end;
    try {
        end.outcome = handle.completion->answer.get();
    } catch (const std::future_error&) {
        // The capture thread ended without answering.
        return {CaptureStartError::Failed, std::nullopt};
    }
    // Written before the answer was given, so it is complete now.
    if (!end.outcome && handle.written) end.written = *handle.written;
    return end;
}

}  // namespace brivon::capture
