#pragma once

namespace brivon::commands {
class Dispatcher;
}

namespace brivon::capture {

// Installs the handlers of the commands this module owns.
void route_commands(commands::Dispatcher& dispatcher);

}  // namespace brivon::capture
