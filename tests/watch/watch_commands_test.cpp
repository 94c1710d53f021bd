// The screen and input access commands, through the real dispatcher.

#include "watch/commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "commands/dispatcher.hpp"
#include "core/worker_pool.hpp"

namespace brivon::watch {
namespace {

using commands::CallContext;
using commands::NoArgs;
using commands::Reply;

class AccessCommands : public ::testing::Test {
protected:
    AccessCommands() : dispatcher_(pool_) {
        // No X server answers here, so window capture is not supported.
        setenv("DISPLAY", ":65000", 1);
        route_commands(dispatcher_);
    }

    Reply call(std::string_view name) {
        std::optional<Reply> reply;
        dispatcher_.dispatch(name, Json::object(), CallContext{}, [&](Reply r) { reply = std::move(r); });
        EXPECT_TRUE(reply) << "direct commands answer at once";
        return reply.value_or(fail("no-answer", "no answer"));
    }

    // Stands in for the shell's command, which lives in another module.
    void route_settings(Reply answer) {
        dispatcher_.route<NoArgs>(commands::kOpenScreenSettings, [this, answer](const NoArgs&, const CallContext&) {
            ++settings_opened_;
            return answer;
        });
    }

    WorkerPool pool_;
    commands::Dispatcher dispatcher_;
    int settings_opened_ = 0;
};

TEST_F(AccessCommands, InputNeedsNoPermission) {
    EXPECT_EQ(call("input_access_granted"), Reply(Json(true)));
    EXPECT_EQ(call("request_input_access"), Reply(Json(true)));
}

TEST_F(AccessCommands, WithoutCaptureTheSettingsAreOpened) {
    EXPECT_EQ(call("screen_access_granted"), Reply(Json(false)));

    route_settings(Reply(Json(nullptr)));
    EXPECT_EQ(call("request_screen_access"), Reply(Json(false)));
    EXPECT_EQ(settings_opened_, 1);

    route_settings(fail(kScreenSettingsText));
    EXPECT_EQ(call("request_screen_access"), Reply(fail(kScreenSettingsText)));
}

TEST_F(AccessCommands, WithoutAnyWayToOpenTheSettings) {
    EXPECT_EQ(call("request_screen_access"), Reply(fail(kScreenSettingsText)));
}

}  // namespace
}  // namespace brivon::watch
