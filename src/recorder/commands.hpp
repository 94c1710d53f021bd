#pragma once

namespace brivon::commands {
class Dispatcher;
}

namespace brivon::recorder {

class Recorder;

// Installs the handlers of the recording commands.
void route_commands(commands::Dispatcher& dispatcher, Recorder& recorder);

}  // namespace brivon::recorder
