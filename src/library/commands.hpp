#pragma once

#include "library/takes.hpp"

namespace brivon::commands {
class Dispatcher;
}

namespace brivon::library {

// Installs the handlers of the commands this module owns: list_takes,
// open_take, remove_take and reveal_recording. current_clip names the clip
// being recorded, which they leave alone.
void route_commands(commands::Dispatcher& dispatcher, const CurrentClip& current_clip);

}  // namespace brivon::library
