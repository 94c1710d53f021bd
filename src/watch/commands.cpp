#include "watch/commands.hpp"

#include "capture/window_list.hpp"
#include "commands/dispatcher.hpp"

namespace brivon::watch {

namespace {

commands::Reply request_screen_access(const commands::Dispatcher& dispatcher, const commands::CallContext& context) {
    if (capture::capture_supported()) return Json(true);
    // A direct command answers before dispatch returns, so the answer can
    // be collected here.
    static_assert(commands::kOpenScreenSettings.mode == commands::Mode::Direct);
    commands::Reply opened = fail(kScreenSettingsText);
    dispatcher.dispatch(commands::kOpenScreenSettings.name, Json::object(), context,
                        [&opened](commands::Reply reply) { opened = std::move(reply); });
    if (opened) return Json(false);
    // No shell that could open them is not a sentence for the person.
    if (opened.error().text == commands::kUnknownCommandText) return fail(kScreenSettingsText);
    return fail(opened.error());
}

}  // namespace

void route_commands(commands::Dispatcher& dispatcher) {
    using commands::CallContext;
    using commands::NoArgs;
    dispatcher.route<NoArgs>(commands::kScreenAccessGranted, [](const NoArgs&, const CallContext&) {
        return commands::Reply(Json(capture::capture_supported()));
    });
    dispatcher.route<NoArgs>(commands::kRequestScreenAccess, [&dispatcher](const NoArgs&, const CallContext& context) {
        return request_screen_access(dispatcher, context);
    });
    // Reading the person's input on X11 needs no permission.
    dispatcher.route<NoArgs>(commands::kInputAccessGranted,
                             [](const NoArgs&, const CallContext&) { return commands::Reply(Json(true)); });
    dispatcher.route<NoArgs>(commands::kRequestInputAccess,
                             [](const NoArgs&, const CallContext&) { return commands::Reply(Json(true)); });
}

}  // namespace brivon::watch
