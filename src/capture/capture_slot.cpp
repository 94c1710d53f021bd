#include "capture/capture_slot.hpp"

namespace brivon::capture {

bool stop_capture(CaptureSlot& slot) {
    CaptureHandle handle;
    {
        auto guard = slot.lock();
        if (!guard || !**guard) return false;
        handle = std::move(***guard);
        (*guard)->reset();
    }
    handle.stop->store(true);
    if (handle.wake) handle.wake->notify();
    if (!handle.completion) return false;
    std::lock_guard receiver(handle.completion->mutex);
    if (!handle.completion->answer.valid()) return false;
    try {
        return !handle.completion->answer.get().has_value();
    } catch (const std::future_error&) {
        // The capture thread ended without answering.
        return false;
    }
}

}  // namespace brivon::capture
