#pragma once

namespace brivon::commands {
class Dispatcher;
}

namespace brivon::updates {

class Updater;

// Installs the handlers of check_recorder_update, install_recorder_update and
// cancel_recorder_update.
void route_commands(commands::Dispatcher& dispatcher, Updater& updater);

}  // namespace brivon::updates
