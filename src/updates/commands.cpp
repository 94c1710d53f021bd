#include "updates/commands.hpp"

#include "commands/dispatcher.hpp"
#include "updates/updater.hpp"

namespace brivon::updates {

void route_commands(commands::Dispatcher& dispatcher, Updater& updater) {
    dispatcher.route<commands::NoArgs>(
        commands::kCheckRecorderUpdate,
        [&updater](const commands::NoArgs&, const commands::CallContext& context) {
            return updater.check(context.window_label);
        },
        kCheckFailedText);
    dispatcher.route<commands::NoArgs>(
        commands::kInstallRecorderUpdate,
        [&updater](const commands::NoArgs&, const commands::CallContext& context) {
            return updater.install(context.window_label);
        },
        kInstallFailedText);
    dispatcher.route<commands::NoArgs>(commands::kCancelRecorderUpdate,
                                       [&updater](const commands::NoArgs&, const commands::CallContext& context) {
                                           return updater.cancel(context.window_label);
                                       });
}

}  // namespace brivon::updates
