#include "lapse/commands.hpp"

#include "commands/dispatcher.hpp"
#include "lapse/artwork_lapse.hpp"
#include "lapse/texts.hpp"
#include "media/lapse_export.hpp"

#include <algorithm>

namespace brivon::lapse {

void route_commands(commands::Dispatcher& dispatcher, BuildLocks& locks, EventSink& events,
                    const library::CurrentClip& current_clip, ExportControl& exports) {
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

    dispatcher.route<commands::ArtworkArgs>(
        commands::kFindTimelapse,
        [current_clip](const commands::ArtworkArgs& args, const commands::CallContext&) -> commands::Reply {
            const auto recording = current_clip ? current_clip() : std::nullopt;
            const auto found = find_timelapse(args.artwork_id, recording);
            return found ? found->to_json() : Json(nullptr);
        },
        kLapseFailedText);

    dispatcher.route<commands::NoArgs>(
        commands::kCancelExport, [&exports](const commands::NoArgs&, const commands::CallContext&) -> commands::Reply {
            exports.cancel();
            return Json(nullptr);
        });
}

void route_export(commands::Dispatcher& dispatcher, BuildLocks& locks, EventSink& events,
                  const library::CurrentClip& current_clip, ExportControl& exports, SaveChooser choose) {
    dispatcher.route<commands::ExportTimelapseArgs>(
        commands::kExportTimelapse,
        [&locks, &events, &exports, current_clip, choose = std::move(choose)](
            const commands::ExportTimelapseArgs& args, const commands::CallContext&) -> commands::Reply {
            if (std::ranges::find(kExportLengths, args.seconds) == std::end(kExportLengths)) {
                return fail(kExportLengthText);
            }
            const auto recording = current_clip ? current_clip() : std::nullopt;
            const ExportRequest request{args.artwork_id, args.title, args.seconds, args.end_card};
            auto exported = export_artwork_lapse(locks, request, recording, choose, exports, &events);
            if (!exported) return fail(exported.error());
            return *exported ? (*exported)->to_json() : Json(nullptr);
        },
        media::kExportFailedText);
}

}  // namespace brivon::lapse
