#include "recorder/commands.hpp"

#include "commands/dispatcher.hpp"
#include "core/text.hpp"
#include "recorder/recorder.hpp"

namespace brivon::recorder {

void route_commands(commands::Dispatcher& dispatcher, Recorder& recorder) {
    using commands::CallContext;
    using commands::NoArgs;
    using commands::Reply;
    dispatcher.route<commands::StartRecordingArgs>(
        commands::kStartRecording, [&recorder](const commands::StartRecordingArgs& args, const CallContext&) -> Reply {
            auto path = recorder.start(args);
            if (!path) return fail(path.error());
            return Json(path_text(*path));
        });
    dispatcher.route<NoArgs>(commands::kCurrentRecording,
                             [&recorder](const NoArgs&, const CallContext&) -> Reply { return recorder.current(); });
    dispatcher.route<commands::SetRecordingPausedArgs>(
        commands::kSetRecordingPaused,
        [&recorder](const commands::SetRecordingPausedArgs& args, const CallContext&) -> Reply {
            auto done = recorder.set_paused(args);
            if (!done) return fail(done.error());
            return Json(nullptr);
        });
    dispatcher.route<commands::StopRecordingArgs>(
        commands::kStopRecording,
        [&recorder](const commands::StopRecordingArgs& args, const CallContext&) -> Reply {
            auto path = recorder.stop(args.seconds);
            if (!path) return fail(path.error());
            return Json(path_text(*path));
        },
        kCouldNotSealText);
    dispatcher.route<NoArgs>(commands::kDiscardRecording, [&recorder](const NoArgs&, const CallContext&) -> Reply {
        auto done = recorder.discard();
        if (!done) return fail(done.error());
        return Json(nullptr);
    });
}

}  // namespace brivon::recorder
