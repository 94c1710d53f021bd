#pragma once

#include <string>

#include "library/takes.hpp"

namespace brivon {
class EventSink;
}
namespace brivon::commands {
class Dispatcher;
}
namespace brivon::lapse {
class BuildLocks;
}

namespace brivon::sync {

// Installs the handlers of the segment preparation and upload commands;
// uploads go only to web_origin.
void route_commands(commands::Dispatcher& dispatcher, EventSink& events, lapse::BuildLocks& builds,
                    library::CurrentClip current_clip, const std::string& web_origin);

}  // namespace brivon::sync
