// A recorded window that its program closes ends the recording there: the
// page is told at once with the moment it went, the clip ends on the
// window's last content instead of repeating it, and a stop credited up
// to that moment seals a clip of the length the condensing rule gives.
// A real window under Xvfb, the real encoder, the clip read by ffprobe.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/backend.hpp"
#include "core/clock.hpp"
#include "recorder/recorder.hpp"
#include "support/clip_check.hpp"
#include "support/dispatch.hpp"
#include "support/recorded_events.hpp"
#include "support/recording_args.hpp"
#include "support/temp_home.hpp"
#include "support/test_windows.hpp"
#include "support/x_server.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class WindowClosedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }

    void SetUp() override { home_.set_user_dirs(home_.home() / "Videos", std::nullopt); }

    std::optional<Json> told() {
        for (const auto& event : events_.events()) {
            if (event.name == recorder::kRecorderErrorEvent) return event.payload;
        }
        return std::nullopt;
    }

    testing::TempHome home_;
    testing::RecordedEvents events_;
};

TEST_F(WindowClosedTest, TheRecordingEndsWhenItsWindowClosesAndIsCreditedUpToThen) {
    auto backend = std::make_unique<Backend>(events_);
    auto window = testing::open_test_window({"--size", "320x240", "--animate"});
    const std::int64_t started_at = unix_ms_now();
    const auto started =
        testing::call_command(backend->dispatcher(), "start_recording", testing::start_recording_args(window.id));
    ASSERT_TRUE(started) << started.error().text;
    const fs::path clip = started->get<std::string>();

    std::this_thread::sleep_for(3s);
    const std::int64_t closed_at = unix_ms_now();
    window.process->kill();
    for (int i = 0; i < 100 && !told(); ++i) std::this_thread::sleep_for(100ms);
    const auto payload = told();
    ASSERT_TRUE(payload) << "the page was told that the window closed";
    EXPECT_EQ((*payload)["path"], clip.string());
    EXPECT_EQ((*payload)["code"], recorder::kWindowClosedText.code);
    EXPECT_EQ((*payload)["error"], recorder::kWindowClosedText.text);
    ASSERT_TRUE((*payload)["endedAt"].is_number_integer()) << *payload;
    const std::int64_t ended_at = (*payload)["endedAt"].get<std::int64_t>();
    EXPECT_GE(ended_at, closed_at);
    EXPECT_LE(ended_at, closed_at + 2000);

    // Long after the close, a stop credited up to the moment it went seals
    // a clip of that length: nothing was added for the time since.
    std::this_thread::sleep_for(8s);
    const auto seconds = static_cast<std::uint64_t>((ended_at - started_at) / 1000);
    const auto stopped = testing::call_command(backend->dispatcher(), "stop_recording", Json{{"seconds", seconds}});
    ASSERT_TRUE(stopped) << stopped.error().text;
    const auto takes =
        testing::call_command(backend->dispatcher(), "list_takes", Json{{"artworkId", testing::kTestArtworkId}});
    ASSERT_TRUE(takes);
    ASSERT_EQ(takes->size(), 1u) << *takes;
    EXPECT_TRUE((*takes)[0]["sealed"].get<bool>()) << *takes;
    EXPECT_EQ((*takes)[0]["seconds"], seconds);
    const auto probed = testing::ffprobe_clip(fs::path((*takes)[0]["path"].get<std::string>()));
    ASSERT_TRUE(probed);
    // 3 s of work: the first second in real time (15 frames) and 1.5
    // frames for each second after it, about 18; the 8 s after the close
    // would have added 12 more.
    EXPECT_TRUE(recorder::is_lapse_duration(probed->duration_seconds, seconds))
        << probed->duration_seconds << " s of clip for " << seconds << " s";
    EXPECT_LE(probed->frames, 23) << probed->duration_seconds << " s";
}

}  // namespace
}  // namespace brivon
