#pragma once

namespace brivon {
class EventSink;
}
namespace brivon::commands {
class Dispatcher;
}

namespace brivon::sync {

// Installs the handlers of the upload commands.
void route_commands(commands::Dispatcher& dispatcher, EventSink& events);

}  // namespace brivon::sync
