#pragma once

namespace brivon::commands {
class Dispatcher;
}

namespace brivon::timestamps {

class TimeStamper;

// Installs the handler of set_time_stamps.
void route_commands(commands::Dispatcher& dispatcher, TimeStamper& stamper);

}  // namespace brivon::timestamps
