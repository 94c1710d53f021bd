#include "library/commands.hpp"

#include "commands/dispatcher.hpp"

namespace brivon::library {

namespace {

commands::Reply null_or_error(const Result<void>& result) {
    if (!result) return fail(result.error());
    return Json(nullptr);
}

}  // namespace

void route_commands(commands::Dispatcher& dispatcher, const CurrentClip& current_clip) {
    dispatcher.route<commands::ListTakesArgs>(
        commands::kListTakes,
        [current_clip](const commands::ListTakesArgs& args, const commands::CallContext&) -> commands::Reply {
            const auto recording = current_clip ? current_clip() : std::nullopt;
            const auto takes = list_takes(args.artwork_id, recording);
            if (!takes) return fail(takes.error());
            Json out = Json::array();
            for (const auto& take : *takes) out.push_back(take.to_json());
            return out;
        },
        kRecordingsOpenText);
    dispatcher.route<commands::PathArgs>(commands::kOpenTake,
                                         [current_clip](const commands::PathArgs& args, const commands::CallContext&) {
                                             return null_or_error(open_take(args.path, current_clip));
                                         });
    dispatcher.route<commands::PathArgs>(commands::kRemoveTake,
                                         [current_clip](const commands::PathArgs& args, const commands::CallContext&) {
                                             return null_or_error(remove_take(args.path, current_clip));
                                         });
    dispatcher.route<commands::PathArgs>(commands::kRevealRecording,
                                         [](const commands::PathArgs& args, const commands::CallContext&) {
                                             return null_or_error(reveal_recording(args.path));
                                         });
}

}  // namespace brivon::library
