#pragma once

namespace brivon::commands {
class Dispatcher;
}

namespace brivon::seal {

// Installs the handlers of the commands this module owns: sign_message and
// recorder_public_key.
void route_commands(commands::Dispatcher& dispatcher);

}  // namespace brivon::seal
