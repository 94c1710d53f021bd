#include "timestamps/commands.hpp"

#include "commands/dispatcher.hpp"
#include "timestamps/stamper.hpp"

namespace brivon::timestamps {

void route_commands(commands::Dispatcher& dispatcher, TimeStamper& stamper) {
    dispatcher.route<commands::SetTimeStampsArgs>(
        commands::kSetTimeStamps,
        [&stamper](const commands::SetTimeStampsArgs& args, const commands::CallContext&) -> commands::Reply {
            return stamp_status_json(stamper.set_enabled(args.on));
        });
}

}  // namespace brivon::timestamps
