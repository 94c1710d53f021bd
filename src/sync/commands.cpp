#include "sync/commands.hpp"

#include "commands/dispatcher.hpp"
#include "sync/uploads.hpp"

namespace brivon::sync {

void route_commands(commands::Dispatcher& dispatcher, EventSink& events) {
    using commands::CallContext;
    using commands::Reply;
    dispatcher.route<commands::UploadSegmentArgs>(
        commands::kUploadSegment,
        [&events](const commands::UploadSegmentArgs& args, const CallContext&) -> Reply {
            auto sent = upload_segment(args, events);
            if (!sent) return fail(sent.error());
            return Json(nullptr);
        },
        kSegmentFailedText);
    dispatcher.route<commands::UploadProcessArgs>(
        commands::kUploadProcess,
        [&events](const commands::UploadProcessArgs& args, const CallContext&) -> Reply {
            auto sent = upload_process(args, events);
            if (!sent) return fail(sent.error());
            return Json(nullptr);
        },
        kProcessFailedText);
}

}  // namespace brivon::sync
