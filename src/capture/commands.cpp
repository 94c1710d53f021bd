#include "capture/commands.hpp"

#include "capture/window_list.hpp"
#include "commands/dispatcher.hpp"
#include "core/clock.hpp"

namespace brivon::capture {

Json recording_preview(CaptureSlot& slot) {
    SharedPreviewCell cell;
    std::shared_ptr<Wakeup> wake;
    {
        auto guard = slot.lock();
        if (!guard || !**guard) return nullptr;
        cell = (**guard)->preview;
        wake = (**guard)->wake;
    }
    if (!cell) return nullptr;
    auto preview = request_preview(*cell, std::max<std::int64_t>(unix_ms_now(), 0));
    if (wake) wake->notify();
    return preview ? Json(std::move(*preview)) : Json(nullptr);
}

void route_commands(commands::Dispatcher& dispatcher, CaptureSlot& slot) {
    using commands::CallContext;
    using commands::NoArgs;
    dispatcher.route<NoArgs>(commands::kListWindows, [](const NoArgs&, const CallContext&) { return list_windows(); });
    dispatcher.route<NoArgs>(commands::kRecordingPreview, [&slot](const NoArgs&, const CallContext&) {
        return commands::Reply(recording_preview(slot));
    });
}

}  // namespace brivon::capture
