#include "lapse/commands.hpp"

#include "commands/dispatcher.hpp"
#include "lapse/artwork_lapse.hpp"
#include "lapse/texts.hpp"

namespace brivon::lapse {

void route_commands(commands::Dispatcher& dispatcher, BuildLocks& locks, EventSink& events,
                    const library::CurrentClip& current_clip) {
    dispatcher.route<commands::ArtworkArgs>(
        commands::kPrepareTimelapse,
        [&locks, &events, current_clip](const commands::ArtworkArgs& args,
                                        const commands::CallContext&) -> commands::Reply {
            const auto recording = current_clip ? current_clip() : std::nullopt;
            auto lapse = prepare_timelapse(locks, args.artwork_id, recording, &events);
            if (!lapse) return fail(lapse.error());
            return lapse->to_json();
        },
        kLapseFailedText);
}

}  // namespace brivon::lapse
