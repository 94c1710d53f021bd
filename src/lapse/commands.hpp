#pragma once

#include "core/event_sink.hpp"
#include "lapse/build_locks.hpp"
#include "lapse/export.hpp"
#include "library/takes.hpp"

namespace brivon::commands {
class Dispatcher;
}

namespace brivon::lapse {

// Installs the handlers of prepare_timelapse, find_timelapse and
// cancel_export. The clip being recorded (current_clip) never takes part in
// a time-lapse.
void route_commands(commands::Dispatcher& dispatcher, BuildLocks& locks, EventSink& events,
                    const library::CurrentClip& current_clip, ExportControl& exports);

// Installs export_timelapse, which asks where to save through choose; only
// a program with windows can.
void route_export(commands::Dispatcher& dispatcher, BuildLocks& locks, EventSink& events,
                  const library::CurrentClip& current_clip, ExportControl& exports, SaveChooser choose);

}  // namespace brivon::lapse
