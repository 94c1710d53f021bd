#pragma once

#include "capture/capture_slot.hpp"

namespace brivon::commands {
class Dispatcher;
}

namespace brivon::capture {

// Installs the handlers of the commands this module owns.
void route_commands(commands::Dispatcher& dispatcher, CaptureSlot& slot);

}  // namespace brivon::capture
