#include "sync/commands.hpp"

#include "commands/dispatcher.hpp"
#include "sync/segment_prepare.hpp"
#include "sync/uploads.hpp"

namespace brivon::sync {

void route_commands(commands::Dispatcher& dispatcher, EventSink& events, lapse::BuildLocks& builds,
                    library::CurrentClip current_clip, const std::string& web_origin) {
    using commands::CallContext;
    using commands::Reply;
    dispatcher.route<commands::PathArgs>(
        commands::kPrepareSegmentFile,
        [&events, &builds, current_clip = std::move(current_clip)](const commands::PathArgs& args,
                                                                   const CallContext&) -> Reply {
            auto prepared = prepare_segment_file(args.path, current_clip, builds, events);
            if (!prepared) return fail(prepared.error());
            return prepared->to_json();
        },
        kSegmentNotUploadedText);
    dispatcher.route<commands::UploadSegmentArgs>(
        commands::kUploadSegment,
        [&events, web_origin](const commands::UploadSegmentArgs& args, const CallContext&) -> Reply {
            auto sent = upload_segment(args, events, {}, web_origin);
            if (!sent) return fail(sent.error());
            return Json(nullptr);
        },
        kSegmentFailedText);
    dispatcher.route<commands::UploadProcessArgs>(
        commands::kUploadProcess,
        [&events, web_origin](const commands::UploadProcessArgs& args, const CallContext&) -> Reply {
            auto sent = upload_process(args, events, {}, web_origin);
            if (!sent) return fail(sent.error());
            return Json(nullptr);
        },
        kProcessFailedText);
}

}  // namespace brivon::sync
