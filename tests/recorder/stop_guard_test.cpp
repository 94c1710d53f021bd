// A stop takes a while after the capture has ended: the facts file and the
// seal come last. Until both are written the clip is still being recorded
// as far as the take commands are concerned.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "app/backend.hpp"
#include "library/layout.hpp"
#include "library/takes.hpp"
#include "recorder/recorder.hpp"
#include "support/dispatch.hpp"
#include "support/temp_home.hpp"
#include "support/test_windows.hpp"
#include "support/x_server.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kArtwork = "0a1b2c3d-0000-4000-8000-00000000abce";

// Runs a hook at the first "save" event the sealing sends (the stop's own
// events before the capture has ended carry no total).
class SealWatch final : public EventSink {
public:
    std::function<void()> on_sealing;
    void emit(std::string_view event, const Json& payload, std::optional<std::string_view>) override {
        if (event != "recorder-progress" || payload["phase"] != "save" || payload["total"] == 0) return;
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = std::exchange(on_sealing, nullptr);
        }
        if (hook) hook();
    }

private:
    std::mutex mutex_;
};

class StopGuardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }

    testing::TempHome home_;
    SealWatch events_;
    Backend backend_{events_};
};

TEST_F(StopGuardTest, TakeCommandsAndANewStartWhileTheSealIsWrittenAreRefused) {
    auto window = testing::open_test_window({"--size", "200x150"});
    commands::StartRecordingArgs args;
    args.artwork_id = kArtwork;
    args.window_id = window.id;
    args.title = "Guarded";
    const auto started = backend_.recorder().start(args);
    ASSERT_TRUE(started) << started.error().text;
    const fs::path clip = *started;

    std::optional<commands::Reply> removed;
    std::optional<commands::Reply> opened;
    std::optional<commands::Reply> prepared;
    std::optional<Result<std::string>> started_again;
    events_.on_sealing = [&] {
        // The record is gone by now and the facts file is written; the seal
        // is not.
        EXPECT_EQ(backend_.recorder().current(), nullptr);
        removed = testing::call_command(backend_.dispatcher(), "remove_take", {{"path", clip.string()}});
        opened = testing::call_command(backend_.dispatcher(), "open_take", {{"path", clip.string()}});
        prepared = testing::call_command(backend_.dispatcher(), "prepare_segment_file", {{"path", clip.string()}});
        // A new recording waits for the stop too: until the seal is written
        // the recorder is still finishing this one.
        started_again = backend_.recorder().start(args);
    };
    std::this_thread::sleep_for(400ms);
    const auto stopped = backend_.recorder().stop(3);
    ASSERT_TRUE(stopped) << stopped.error().text;

    ASSERT_TRUE(removed && opened && prepared) << "the sealing sent no progress";
    ASSERT_FALSE(*removed);
    EXPECT_EQ(removed->error().text, library::kStillRecordingText);
    ASSERT_FALSE(*opened);
    EXPECT_EQ(opened->error().text, library::kStillRecordingText);
    ASSERT_FALSE(*prepared);
    EXPECT_EQ(prepared->error().text, library::kStillRecordingText);
    ASSERT_TRUE(started_again);
    ASSERT_FALSE(*started_again);
    EXPECT_EQ(started_again->error().text, recorder::kAlreadyRecordingText);
    EXPECT_TRUE(fs::exists(clip));
    EXPECT_TRUE(fs::exists(library::take_facts_path(clip)));
    EXPECT_TRUE(fs::exists(*library::seal_path(clip)));

    // Once the stop has answered, the take is an ordinary one.
    EXPECT_TRUE(testing::call_command(backend_.dispatcher(), "remove_take", {{"path", clip.string()}}));
    EXPECT_FALSE(fs::exists(clip));
    EXPECT_FALSE(fs::exists(library::take_facts_path(clip)));
    EXPECT_FALSE(fs::exists(*library::seal_path(clip)));
}

}  // namespace
}  // namespace brivon
