#include "capture/commands.hpp"

#include "capture/window_list.hpp"
#include "commands/dispatcher.hpp"

namespace brivon::capture {

void route_commands(commands::Dispatcher& dispatcher) {
    dispatcher.route<commands::NoArgs>(commands::kListWindows,
                                       [](const commands::NoArgs&, const commands::CallContext&) {
                                           return list_windows();
                                       });
}

}  // namespace brivon::capture
