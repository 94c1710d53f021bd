#pragma once

#include "capture/capture_slot.hpp"
#include "core/json.hpp"

namespace brivon::commands {
class Dispatcher;
}

namespace brivon::capture {

// The latest preview of the running capture, asking for more for the next
// 1.2 seconds; null with no capture or before the first preview.
Json recording_preview(CaptureSlot& slot);

// Installs the handlers of the commands this module owns.
void route_commands(commands::Dispatcher& dispatcher, CaptureSlot& slot);

}  // namespace brivon::capture
