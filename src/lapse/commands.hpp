#pragma once

#include "core/event_sink.hpp"
#include "lapse/build_locks.hpp"
#include "library/takes.hpp"

namespace brivon::commands {
class Dispatcher;
}

namespace brivon::lapse {

// Installs the handler of prepare_timelapse (a background command). The
// clip being recorded (current_clip) never takes part in a time-lapse.
void route_commands(commands::Dispatcher& dispatcher, BuildLocks& locks, EventSink& events,
                    const library::CurrentClip& current_clip);

}  // namespace brivon::lapse
