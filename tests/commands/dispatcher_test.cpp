#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>

namespace brivon::commands {
namespace {

// Routes every command of the table to a handler that answers what it
// decoded, so decoding can be checked through the real dispatcher.
class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() : dispatcher_(pool_) {
        route(kListWindows, [](const NoArgs&) { return Json("windows"); });
        route(kStartRecording, [](const StartRecordingArgs& a) {
            Json out = Json::object();
            out["artworkId"] = a.artwork_id;
            out["windowId"] = a.window_id;
            out["shot"] = a.shot ? Json(*a.shot) : Json(nullptr);
            out["take"] = a.take;
            out["startedAt"] = a.started_at;
            return out;
        });
        route(kSetRecordingPaused, [](const SetRecordingPausedArgs& a) {
            Json out = Json::object();
            out["paused"] = a.paused;
            out["pausedMs"] = a.paused_ms;
            out["pausedAt"] = a.paused_at ? Json(*a.paused_at) : Json(nullptr);
            return out;
        });
        route(kStopRecording, [](const StopRecordingArgs& a) { return Json(a.seconds); });
        route(kListTakes, [](const ListTakesArgs& a) { return a.artwork_id ? Json(*a.artwork_id) : Json(nullptr); });
        route(kOpenChooser, [](const OpenChooserArgs& a) {
            Json out = Json::object();
            out["rememberedApp"] = a.remembered_app ? Json(*a.remembered_app) : Json(nullptr);
            out["select"] = a.select;
            return out;
        });
        route(kSetTrayMenu, [](const TrayMenuArgs& a) {
            Json out = Json::object();
            out["recording"] = a.model.recording.has_value();
            out["artworks"] = a.model.artworks.size();
            out["notes"] = a.model.notes.size();
            return out;
        });
        route(kUploadProcess, [](const UploadProcessArgs& a) {
            Json out = Json::object();
            out["minutes"] = a.minutes;
            out["takes"] = a.takes.size();
            return out;
        });
    }

    template <class A, class F>
    void route(const CommandSpec<A>& command, F f) {
        dispatcher_.route<A>(command, [f](const A& a, const CallContext&) -> Reply { return f(a); });
    }

    Reply call(std::string_view name, const char* args_json) {
        std::promise<Reply> answer;
        auto future = answer.get_future();
        dispatcher_.dispatch(name, Json::parse(args_json), CallContext{},
                             [&answer](Reply reply) { answer.set_value(std::move(reply)); });
        return future.get();
    }

    WorkerPool pool_;
    Dispatcher dispatcher_;
};

TEST(CommandTable, HasAllThirtyEightNamesOnce) {
    std::set<std::string_view> names;
    int background = 0;
    for (const auto& command : kAllCommands) {
        names.insert(command.name);
        for (const char c : command.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << command.name;
        if (runs_in_background(command.mode)) ++background;
    }
    EXPECT_EQ(kAllCommands.size(), 38u);
    EXPECT_EQ(names.size(), 38u);
    EXPECT_EQ(background, 12);
}

constexpr const char* kGoodStart =
    R"({"artworkId":"a","windowId":%s,"microphone":false,"systemAudio":false,"showsCursor":true,)"
    R"("quality":"normal","title":"t","source":"s","take":1,"startedAt":5%s})";

std::string start_args(const std::string& window_id, const std::string& tail = "") {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, kGoodStart, window_id.c_str(), tail.c_str());
    return buffer;
}

TEST_F(DispatchTest, DecodingTable) {
    struct Case {
        std::string name;
        std::string args;
        std::optional<std::string> ok;     // the decoded echo, compact
        std::optional<std::string> error;  // the sentence
    };
    const std::string window_error =
        R"(The command start_recording needs "windowId" to be a whole number from 0 to 4294967295.)";
    const Case cases[] = {
        {"start_recording", start_args("-1"), {}, window_error},
        {"start_recording", start_args("4294967296"), {}, window_error},
        {"start_recording", start_args("1.5"), {}, window_error},
        {"start_recording", start_args("\"7\""), {}, window_error},
        {"start_recording",
         start_args("4294967295"),
         R"({"artworkId":"a","windowId":4294967295,"shot":null,"take":1,"startedAt":5})",
         {}},
        {"start_recording",
         start_args("7", R"(,"shot":null,"unknown":{"x":1})"),
         R"({"artworkId":"a","windowId":7,"shot":null,"take":1,"startedAt":5})",
         {}},
        {"start_recording",
         start_args("7", R"(,"shot":"data:x")"),
         R"({"artworkId":"a","windowId":7,"shot":"data:x","take":1,"startedAt":5})",
         {}},
        {"start_recording",
         R"({"artworkId":"a"})",
         {},
         R"(The command start_recording needs "windowId" to be a whole number from 0 to 4294967295.)"},
        {"stop_recording",
         R"({})",
         {},
         R"(The command stop_recording needs "seconds" to be a whole number from 0 to 18446744073709551615.)"},
        {"stop_recording", R"({"seconds":9000000})", "9000000", {}},
        {"set_recording_paused",
         R"({"paused":true,"pausedMs":-5,"pausedAt":null})",
         R"({"paused":true,"pausedMs":-5,"pausedAt":null})",
         {}},
        {"set_recording_paused",
         R"({"paused":true,"pausedMs":0})",
         R"({"paused":true,"pausedMs":0,"pausedAt":null})",
         {}},
        {"set_recording_paused",
         R"({"paused":1,"pausedMs":0})",
         {},
         R"(The command set_recording_paused needs "paused" to be true or false.)"},
        {"set_recording_paused",
         R"({"paused":false,"pausedMs":0.5})",
         {},
         R"(The command set_recording_paused needs "pausedMs" to be a whole number within the signed 64-bit range.)"},
        {"list_takes", R"({})", "null", {}},
        {"list_takes", R"({"artworkId":null})", "null", {}},
        {"list_takes", R"({"artworkId":"abc"})", R"("abc")", {}},
        {"list_takes", R"({"artworkId":5})", {}, R"(The command list_takes needs "artworkId" to be a string.)"},
        {"open_chooser",
         R"({"artworkId":"a","title":"t","select":true})",
         R"({"rememberedApp":null,"select":true})",
         {}},
        {"open_chooser",
         R"({"artworkId":"a","title":"t"})",
         {},
         R"(The command open_chooser needs "select" to be true or false.)"},
        {"set_tray_menu", R"({"model":{}})", R"({"recording":false,"artworks":0,"notes":0})", {}},
        {"set_tray_menu",
         R"({"model":{"artworks":null,"notes":["a","b"],"recording":{"title":"t","detail":"","paused":false}}})",
         R"({"recording":true,"artworks":0,"notes":2})",
         {}},
        {"set_tray_menu",
         R"({"model":{"recording":{"title":"t","detail":""}}})",
         {},
         R"(The command set_tray_menu needs "model.recording.paused" to be true or false.)"},
        {"set_tray_menu",
         R"({"model":{"artworks":[{"title":"t"}]}})",
         {},
         R"(The command set_tray_menu needs "model.artworks[0].id" to be a string.)"},
        {"upload_process",
         R"({"path":"p","url":"u","token":"t","minutes":-3,"takes":[{"name":"1.mp4","recordedAt":1,"seconds":2}]})",
         R"({"minutes":-3,"takes":1})",
         {}},
        {"upload_process",
         R"({"path":"p","url":"u","token":"t","minutes":1,"takes":[{"name":"1.mp4","recordedAt":-1,"seconds":2}]})",
         {},
         R"(The command upload_process needs "takes[0].recordedAt" to be a whole number from 0 to 18446744073709551615.)"},
        // Names match byte for byte.
        {"Start_Recording", start_args("7"), {}, "That command is not known."},
        {"list_windows ", "{}", {}, "That command is not known."},
        // A command whose owner has not installed a handler answers like an unknown name.
        {"sign_message", R"({"message":"m"})", {}, "That command is not known."},
        {"no_such_command", "{}", {}, "That command is not known."},
    };
    for (const Case& c : cases) {
        const Reply reply = call(c.name, c.args.c_str());
        if (c.ok) {
            ASSERT_TRUE(reply.has_value()) << c.name << " " << c.args << ": " << reply.error().text;
            EXPECT_EQ(to_compact_text(*reply), *c.ok) << c.name << " " << c.args;
        } else {
            ASSERT_FALSE(reply.has_value()) << c.name << " " << c.args;
            EXPECT_EQ(reply.error().text, *c.error) << c.name << " " << c.args;
        }
    }
}

TEST_F(DispatchTest, ArgumentErrorKeepsTheHandlerFromRunning) {
    bool ran = false;
    dispatcher_.route<StopRecordingArgs>(kStopRecording, [&](const StopRecordingArgs&, const CallContext&) -> Reply {
        ran = true;
        return Json(nullptr);
    });
    EXPECT_FALSE(call("stop_recording", R"({"seconds":-1})").has_value());
    pool_.wait_idle();
    EXPECT_FALSE(ran);
}

TEST_F(DispatchTest, BackgroundCommandRunsOnAWorkerAndAThrowGetsTheOwnersSentence) {
    const auto caller = std::this_thread::get_id();
    std::thread::id ran_on;
    dispatcher_.route<ListTakesArgs>(
        kListTakes,
        [&](const ListTakesArgs&, const CallContext&) -> Reply {
            ran_on = std::this_thread::get_id();
            throw std::runtime_error("disk on fire");
        },
        "The recordings could not be opened.");
    const Reply reply = call("list_takes", "{}");
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().text, "The recordings could not be opened.");
    EXPECT_NE(ran_on, caller);
}

}  // namespace
}  // namespace brivon::commands
