// The recording lifecycle with real windows, the real encoder, the real
// watch and real seals, driven through the command boundary.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/backend.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "seal/seal_record.hpp"
#include "support/clip_check.hpp"
#include "support/dispatch.hpp"
#include "support/openssl_check.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"
#include "support/test_windows.hpp"
#include "support/x_server.hpp"
#include "watch/ai_use.hpp"
#include "watch/process_scan.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kArtwork = "0a1b2c3d-0000-4000-8000-00000000abcd";

Json start_args(std::uint32_t window, const std::string& title = "Study", const Json& shot = nullptr) {
    Json args = Json::object();
    args["artworkId"] = kArtwork;
    args["windowId"] = window;
    args["microphone"] = false;
    args["systemAudio"] = false;
    args["showsCursor"] = false;
    args["quality"] = "normal";
    args["title"] = title;
    args["source"] = "Test \xE2\x80\x94 window";
    args["shot"] = shot;
    args["take"] = 1;
    args["startedAt"] = 1700000000000;
    return args;
}

class RecorderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }

    commands::Reply call(std::string_view name, const Json& args = Json::object()) {
        return testing::call_command(backend_.dispatcher(), name, args);
    }

    std::size_t save_events() { return events_.progress_count("save"); }

    testing::TempHome home_;
    testing::RecordedEvents events_;
    Backend backend_{events_};
};

TEST_F(RecorderTest, StartStopGivesAClipWithFactsAndASealOpensslAccepts) {
    auto window = testing::open_test_window({"--undecorated", "--size", "320x240", "--colors", "D02020,2020D0"});
    const auto started = call("start_recording", start_args(window.id));
    ASSERT_TRUE(started) << started.error().text;
    const fs::path clip = started->get<std::string>();
    EXPECT_EQ(clip.parent_path().filename(), kArtwork);
    EXPECT_EQ(clip.extension(), ".mp4");
    EXPECT_EQ(call("current_recording")->at("title"), "Study");

    std::this_thread::sleep_for(600ms);
    Json pause = {{"paused", true}, {"pausedMs", 0}, {"pausedAt", 1700000000600}};
    ASSERT_TRUE(call("set_recording_paused", pause));
    EXPECT_EQ(call("current_recording")->at("pausedAt"), 1700000000600);
    std::this_thread::sleep_for(1s);
    Json resume = {{"paused", false}, {"pausedMs", 1000}, {"pausedAt", nullptr}};
    ASSERT_TRUE(call("set_recording_paused", resume));
    std::this_thread::sleep_for(600ms);

    const auto stopped = call("stop_recording", {{"seconds", 2}});
    ASSERT_TRUE(stopped) << stopped.error().text;
    EXPECT_EQ(stopped->get<std::string>(), clip.string());
    EXPECT_EQ(call("current_recording").value(), nullptr);
    EXPECT_GE(save_events(), 2u) << "one before the clip completes, one at least while sealing";

    // About 1.2 s recorded (the pause does not count): the first second's
    // 15 frames.
    const auto probed = testing::ffprobe_clip(clip);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->codec, "h264");
    EXPECT_EQ(probed->frames, 15);
    EXPECT_EQ(probed->key_frames, 15);

    const auto facts = library::read_take_facts(clip);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->seconds, 2u);
    // Nothing was typed or clicked and input was watched: "clear", unless
    // an AI tool runs on this computer, which the value then names.
    watch::AiUseFacts expected;
    expected.input_watched = true;
    if (const auto scan = watch::scan_processes()) expected.apps_seen = scan->apps;
    EXPECT_EQ(facts->ai_use, watch::ai_use_value(expected));
    EXPECT_TRUE(facts->timelapse);

    const auto seal = seal::read_seal_file(*library::seal_path(clip));
    ASSERT_TRUE(seal);
    EXPECT_EQ(seal->seconds, 2u);
    EXPECT_EQ(seal->bytes, fs::file_size(clip));
    const auto verdict = testing::verify_with_openssl(clip, seal->public_key, seal->signature, home_.home());
    EXPECT_TRUE(verdict.verified) << verdict.detail;
    EXPECT_EQ(verdict.digest_hex, seal->capture_hash);
}

TEST_F(RecorderTest, RefusedStartsLeaveNothingBehind) {
    // Window id 0: refused before the artwork folder is made.
    auto zero = call("start_recording", start_args(0));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().text, "Choose a window to record.");
    const auto root = library::primary_recording_root();
    ASSERT_TRUE(root);
    EXPECT_FALSE(fs::exists(*root / kArtwork));

    // A window that has closed since the list was made.
    std::uint32_t closed_id = 0;
    {
        auto closed = testing::open_test_window({});
        closed_id = closed.id;
    }
    std::this_thread::sleep_for(200ms);
    auto gone = call("start_recording", start_args(closed_id));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text, "That window is no longer open.");
    EXPECT_EQ(call("current_recording").value(), nullptr);
    EXPECT_TRUE(fs::is_empty(*root / kArtwork)) << "no clip file stays";

    // During an update install.
    **backend_.update_state().installing().lock() = true;
    auto window = testing::open_test_window({});
    auto installing = call("start_recording", start_args(window.id));
    ASSERT_FALSE(installing);
    EXPECT_EQ(installing.error().text, "Wait for the update to finish.");
    **backend_.update_state().installing().lock() = false;
    const auto after = call("start_recording", start_args(window.id));
    EXPECT_TRUE(after) << after.error().text;
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(call("discard_recording"));

    // Stop, pause and discard with no recording; stop sends no progress.
    EXPECT_EQ(call("stop_recording", {{"seconds", 1}}).error().text, "There is no recording in progress.");
    EXPECT_EQ(call("discard_recording").error().text, "There is no recording in progress.");
    EXPECT_EQ(call("set_recording_paused", {{"paused", true}, {"pausedMs", 0}}).error().text,
              "There is no recording in progress.");
    EXPECT_EQ(save_events(), 0u);
}

TEST_F(RecorderTest, SecondStartIsRefusedAndTheFirstGoesOn) {
    auto window = testing::open_test_window({"--color", "30A030"});
    auto other = testing::open_test_window({"--color", "A03030"});
    const auto first = call("start_recording", start_args(window.id, "First"));
    ASSERT_TRUE(first);
    const auto second = call("start_recording", start_args(other.id, "Second"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text, "A recording is already in progress.");
    EXPECT_EQ(call("current_recording")->at("title"), "First");
    std::this_thread::sleep_for(300ms);
    const auto stopped = call("stop_recording", {{"seconds", 1}});
    ASSERT_TRUE(stopped) << stopped.error().text;
    EXPECT_EQ(stopped->get<std::string>(), first->get<std::string>());
}

TEST_F(RecorderTest, StoredValuesFollowTheirLimits) {
    auto window = testing::open_test_window({});
    std::string title;
    for (int i = 0; i < 83; ++i) title += "\xE2\x80\x94";
    title += "a";
    ASSERT_TRUE(call("start_recording", start_args(window.id, title, std::string(1'500'001, 'x'))));
    const Json current = call("current_recording").value();
    EXPECT_EQ(current["title"].get<std::string>().size(), 198u);
    EXPECT_EQ(current["shot"], nullptr);
    std::this_thread::sleep_for(300ms);

    const struct {
        bool paused;
        std::int64_t paused_ms;
        Json paused_at;
        std::int64_t stored_ms;
        Json stored_at;
    } cases[] = {
        {true, -5, 100, 0, 100},
        {true, 7'000'000'000, 200, 6'000'000'000, 200},
        {false, 300, 400, 300, nullptr},
    };
    for (const auto& c : cases) {
        const auto done =
            call("set_recording_paused", {{"paused", c.paused}, {"pausedMs", c.paused_ms}, {"pausedAt", c.paused_at}});
        ASSERT_TRUE(done) << done.error().text;
        const Json now = call("current_recording").value();
        EXPECT_EQ(now["pausedMs"], c.stored_ms);
        EXPECT_EQ(now["pausedAt"], c.stored_at);
    }

    const auto stopped = call("stop_recording", {{"seconds", 9'000'000}});
    ASSERT_TRUE(stopped) << stopped.error().text;
    const fs::path clip = stopped->get<std::string>();
    EXPECT_EQ(library::read_take_facts(clip)->seconds, 6'000'000u);
    EXPECT_EQ(seal::read_seal_file(*library::seal_path(clip))->seconds, 6'000'000u);
    EXPECT_FALSE(library::read_take_facts(clip)->timelapse) << "a short clip is not 6,000,000 seconds condensed";
}

TEST_F(RecorderTest, RecordStaysVisibleUntilTheCaptureHasEnded) {
    // The first "save" event comes before the clip is completed: the record
    // must still be there then.
    class Watching final : public EventSink {
    public:
        std::function<void()> on_first_save;
        void emit(std::string_view event, const Json& payload, std::optional<std::string_view>) override {
            if (event == "recorder-progress" && payload["phase"] == "save" && on_first_save) {
                on_first_save();
                on_first_save = nullptr;
            }
        }
    } watching;
    Backend backend(watching);
    std::optional<Json> seen;
    watching.on_first_save = [&] { seen = backend.recorder().current(); };
    auto window = testing::open_test_window({});
    commands::StartRecordingArgs args;
    args.artwork_id = kArtwork;
    args.window_id = window.id;
    args.title = "Visible";
    ASSERT_TRUE(backend.recorder().start(args));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(backend.recorder().stop(1));
    ASSERT_TRUE(seen);
    ASSERT_TRUE(seen->is_object());
    EXPECT_EQ((*seen)["title"], "Visible");
    EXPECT_EQ(backend.recorder().current(), nullptr);
}

TEST_F(RecorderTest, DiscardDeletesTheClipAndWritesNothing) {
    auto window = testing::open_test_window({});
    const auto started = call("start_recording", start_args(window.id));
    ASSERT_TRUE(started);
    const fs::path clip = started->get<std::string>();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(call("discard_recording"));
    EXPECT_FALSE(fs::exists(clip));
    EXPECT_FALSE(fs::exists(library::take_facts_path(clip)));
    EXPECT_FALSE(fs::exists(*library::seal_path(clip)));
    EXPECT_EQ(call("current_recording").value(), nullptr);
}

TEST_F(RecorderTest, QuittingStopsTheRecordingLikeAStopWithFactsAndSeal) {
    auto window = testing::open_test_window({});
    const auto started = call("start_recording", start_args(window.id));
    ASSERT_TRUE(started);
    const fs::path clip = started->get<std::string>();
    std::this_thread::sleep_for(1200ms);
    const auto stopped = backend_.recorder().stop_for_exit();
    ASSERT_TRUE(stopped && *stopped) << "a recording was stopped";
    EXPECT_EQ(**stopped, clip.string());
    const auto probed = testing::ffprobe_clip(clip);
    ASSERT_TRUE(probed) << "the clip is complete";
    EXPECT_GE(probed->frames, 15);
    const auto facts = library::read_take_facts(clip);
    ASSERT_TRUE(facts);
    EXPECT_FALSE(facts->recovered);
    // The seconds come from the backend's own clock at the start.
    EXPECT_EQ(facts->seconds, 1u);
    const auto seal = seal::read_seal_file(*library::seal_path(clip));
    ASSERT_TRUE(seal);
    EXPECT_TRUE(testing::verify_with_openssl(clip, seal->public_key, seal->signature, home_.home()).verified);
    EXPECT_EQ(call("current_recording").value(), nullptr);
    EXPECT_FALSE(backend_.recorder().stop_for_exit()) << "nothing left to stop";
}

// The whole road through brivonctl, as scripts and tests drive it.
TEST_F(RecorderTest, BrivonctlRecordsAWindow) {
    auto window = testing::open_test_window({"--size", "400x300", "--colors", "20A0D0,D0A020"});
    testing::Child ctl({std::string(BRIVON_BINARY_DIR) + "/src/brivonctl"}, home_.env());
    ctl.write(R"({"id":1,"cmd":"start_recording","args":)" + to_compact_text(start_args(window.id)) + "}\n");
    const Json started = Json::parse(ctl.read_line(15s).value());
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    std::this_thread::sleep_for(1300ms);
    ctl.write(R"({"id":2,"cmd":"stop_recording","args":{"seconds":1}})"
              "\n");
    ctl.close_input();
    std::optional<Json> stopped;
    int progress = 0;
    while (auto line = ctl.read_line(30s)) {
        const Json message = Json::parse(*line);
        if (message.contains("event")) {
            EXPECT_EQ(message["event"], "recorder-progress");
            ++progress;
        } else if (message["id"] == 2) {
            stopped = message;
        }
    }
    EXPECT_EQ(ctl.wait(), 0);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(stopped->contains("ok")) << stopped->dump();
    EXPECT_GT(progress, 0);
    const fs::path clip = (*stopped)["ok"].get<std::string>();
    const auto probed = testing::ffprobe_clip(clip);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->frames, 15);
    const auto seal = seal::read_seal_file(*library::seal_path(clip));
    ASSERT_TRUE(seal);
    EXPECT_TRUE(testing::verify_with_openssl(clip, seal->public_key, seal->signature, home_.home()).verified);
}

}  // namespace
}  // namespace brivon
