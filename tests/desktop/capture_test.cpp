// Capturing real windows under a private X server into real clips, checked
// with ffprobe and ffmpeg.

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <thread>

#include "capture/capture_slot.hpp"
#include "capture/capture_thread.hpp"
#include "capture/commands.hpp"
#include "capture/preview.hpp"
#include "core/base64.hpp"
#include "support/clip_check.hpp"
#include "support/temp_dir.hpp"
#include "support/test_windows.hpp"
#include "support/x_server.hpp"

namespace brivon::capture {
namespace {

using namespace std::chrono_literals;
using testing::open_test_window;

struct RunningCapture {
    CaptureSlot slot;
    std::shared_ptr<std::atomic<bool>> pause = std::make_shared<std::atomic<bool>>(false);
    CaptureOutcome started;
    SharedPreviewCell preview = std::make_shared<Poisonable<PreviewCell>>();
};

// Starts a capture the way a recording does and puts it in the slot.
void start_capture(RunningCapture& capture, std::uint32_t window, const std::filesystem::path& clip, bool saver = false,
                   bool show_cursor = false, OpenClipSink open_sink = open_clip_encoder) {
    CaptureStart start;
    start.open_sink = std::move(open_sink);
    auto started = start.started.get_future();
    auto receiver = std::make_shared<CompletionReceiver>();
    receiver->answer = start.completed.get_future();
    start.clip_path = clip;
    start.pause = capture.pause;
    start.stop = std::make_shared<std::atomic<bool>>(false);
    start.preview = capture.preview;
    start.window = window;
    start.show_cursor = show_cursor;
    start.quality = saver ? capture::Quality::Saver : capture::Quality::Normal;
    CaptureHandle handle{capture.pause, start.stop, capture.preview, receiver, start.wake, start.written};
    ASSERT_TRUE(spawn_capture_thread(std::move(start)));
    ASSERT_EQ(started.wait_for(8s), std::future_status::ready);
    capture.started = started.get();
    if (!capture.started) **capture.slot.lock() = std::move(handle);
}

// The middle pixel of each picture.
std::vector<std::array<int, 3>> centre_colours(const std::vector<testing::DecodedFrame>& frames) {
    std::vector<std::array<int, 3>> out;
    for (const auto& frame : frames) {
        const auto* p = frame.pixel(frame.width / 2, frame.height / 2);
        out.push_back({p[0], p[1], p[2]});
    }
    return out;
}

bool near(const std::array<int, 3>& colour, int r, int g, int b) {
    return std::abs(colour[0] - r) < 20 && std::abs(colour[1] - g) < 20 && std::abs(colour[2] - b) < 20;
}

class CaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }
    testing::TempDir dir;
};

TEST_F(CaptureTest, CoveredWindowIsRecordedWithItsOwnColoursOnSchedule) {
    auto painted = open_test_window({"--undecorated", "--size", "320x240", "--pos", "100,100", "--colors",
                                     "D02020,20D020,2020D0", "--period", "300"});
    auto cover = open_test_window({"--undecorated", "--size", "400x300", "--pos", "80,80", "--color", "FFFFFF"});
    const auto clip = dir.path() / "1700000000000.mp4";
    RunningCapture capture;
    start_capture(capture, painted.id, clip);
    ASSERT_FALSE(capture.started.has_value());
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(stop_capture(capture.slot));

    const auto probed = testing::ffprobe_clip(clip);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->codec, "h264");
    EXPECT_NEAR(probed->frame_rate, 15.0, 0.001);
    EXPECT_EQ(probed->width, 320);
    EXPECT_EQ(probed->height, 240);
    // 2.5 s of recorded time: the first second's 15 frames, nothing more.
    EXPECT_EQ(probed->frames, 15);
    EXPECT_EQ(probed->key_frames, probed->frames);

    const auto colours = centre_colours(testing::ffmpeg_frames(clip));
    ASSERT_EQ(colours.size(), 15u);
    bool saw_red = false;
    bool saw_green = false;
    for (const auto& c : colours) {
        EXPECT_FALSE(near(c, 255, 255, 255)) << "the covering window must never show";
        EXPECT_TRUE(near(c, 0xD0, 0x20, 0x20) || near(c, 0x20, 0xD0, 0x20) || near(c, 0x20, 0x20, 0xD0));
        saw_red = saw_red || near(c, 0xD0, 0x20, 0x20);
        saw_green = saw_green || near(c, 0x20, 0xD0, 0x20);
    }
    EXPECT_TRUE(saw_red && saw_green) << "the colours change over the first second";
}

TEST_F(CaptureTest, HalfASecondGetsEightFramesAndAPauseAddsNothing) {
    auto window = open_test_window({"--undecorated", "--size", "200x160", "--color", "3070B0"});
    const auto clip = dir.path() / "1.mp4";
    RunningCapture capture;
    start_capture(capture, window.id, clip);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(stop_capture(capture.slot));
    const auto probed = testing::ffprobe_clip(clip);
    ASSERT_TRUE(probed);
    // Recorded time starts with the first frame, a little after the start:
    // about half a second gives 7 frames on schedule and one repeated at the
    // end (8); a busy machine starts the first frame later and may lose a
    // couple, but never gains more than one.
    EXPECT_GE(probed->frames, 5);
    EXPECT_LE(probed->frames, 9);

    const auto paused_clip = dir.path() / "2.mp4";
    RunningCapture paused;
    start_capture(paused, window.id, paused_clip);
    std::this_thread::sleep_for(300ms);
    paused.pause->store(true);
    std::this_thread::sleep_for(2000ms);
    paused.pause->store(false);
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(stop_capture(paused.slot));
    const auto paused_probe = testing::ffprobe_clip(paused_clip);
    ASSERT_TRUE(paused_probe);
    // About 0.9 s recorded: 14 frames, as if the pause never happened (a busy
    // machine loses a few at the start). Counting the paused time would give
    // 19, and not resuming at most the 6 of before the pause.
    EXPECT_GE(paused_probe->frames, 9);
    EXPECT_LE(paused_probe->frames, 16);
}

// A closed window ends the clip where it went: its last image, nothing
// added for the time after, and a complete file.
TEST_F(CaptureTest, ClosedWindowEndsTheClipOnItsLastImageAndTheClipCompletes) {
    auto window = open_test_window({"--undecorated", "--size", "240x180", "--color", "20A0A0"});
    const auto clip = dir.path() / "3.mp4";
    RunningCapture capture;
    start_capture(capture, window.id, clip);
    std::this_thread::sleep_for(400ms);
    window.process.reset();  // the client goes, and its window with it
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(stop_capture(capture.slot));
    const auto colours = centre_colours(testing::ffmpeg_frames(clip));
    // About 0.4 s at 15 frames per second; the 1.2 s after the close would
    // have made it 15.
    ASSERT_GE(colours.size(), 4u);
    ASSERT_LE(colours.size(), 11u);
    for (const auto& c : colours) EXPECT_TRUE(near(c, 0x20, 0xA0, 0xA0));
}

// The encoder (and with it the X connection, released just before it) is
// gone by the time the capture answers that it has completed: a process
// that exits right after a stop must not race their teardown.
TEST_F(CaptureTest, CompletionIsAnsweredOnlyOnceTheEncoderIsReleased) {
    struct SlowToRelease final : ClipSink {
        std::unique_ptr<ClipSink> inner;
        std::shared_ptr<std::atomic<bool>> released;
        SinkResult write_nv12(std::span<const std::uint8_t> frame, std::uint64_t index) override {
            return inner->write_nv12(frame, index);
        }
        SinkResult finalize() override { return inner->finalize(); }
        ~SlowToRelease() override {
            std::this_thread::sleep_for(300ms);
            released->store(true);
        }
    };
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto window = open_test_window({"--undecorated", "--size", "120x90", "--color", "A02020"});
    const auto clip = dir.path() / "released.mp4";
    RunningCapture capture;
    start_capture(capture, window.id, clip, false, false,
                  [released](const std::filesystem::path& path, int width, int height, std::uint32_t bit_rate) {
                      auto sink = std::make_unique<SlowToRelease>();
                      sink->inner = open_clip_encoder(path, width, height, bit_rate);
                      sink->released = released;
                      return sink->inner ? std::unique_ptr<ClipSink>(std::move(sink)) : nullptr;
                  });
    ASSERT_FALSE(capture.started);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(stop_capture(capture.slot));
    EXPECT_TRUE(released->load());
}

TEST_F(CaptureTest, ResizedWindowIsScaledToTheClipSize) {
    auto window = open_test_window(
        {"--undecorated", "--resizable", "--size", "400x300", "--colors", "C03030,C03030", "--period", "10000"});
    const auto clip = dir.path() / "4.mp4";
    RunningCapture capture;
    start_capture(capture, window.id, clip);
    std::this_thread::sleep_for(300ms);
    testing::run({"/usr/bin/xdotool", "windowsize", std::to_string(window.id), "800", "500"});
    std::this_thread::sleep_for(900ms);
    ASSERT_TRUE(stop_capture(capture.slot));
    const auto frames = testing::ffmpeg_frames(clip);
    ASSERT_EQ(frames.size(), 15u);
    EXPECT_EQ(frames.back().width, 400);
    EXPECT_EQ(frames.back().height, 300);
    for (const auto& c : centre_colours(frames)) EXPECT_TRUE(near(c, 0xC0, 0x30, 0x30));
}

TEST_F(CaptureTest, StartFailuresCarryTheirCodes) {
    RunningCapture gone;
    start_capture(gone, 0x3FFFFF0, dir.path() / "gone.mp4");
    EXPECT_EQ(gone.started, CaptureOutcome{CaptureStartError::WindowGone});

    testing::PrivateXServer no_damage(false, {"-extension", "DAMAGE"});
    const std::string ours = getenv("DISPLAY");
    setenv("DISPLAY", no_damage.display().c_str(), 1);
    RunningCapture refused;
    start_capture(refused, 1, dir.path() / "refused.mp4");
    setenv("DISPLAY", ours.c_str(), 1);
    EXPECT_EQ(refused.started, CaptureOutcome{CaptureStartError::Permission});
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "refused.mp4"));
    EXPECT_FALSE(stop_capture(refused.slot)) << "nothing runs";
}

// A preview text's picture, decoded.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> centre() const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(height / 2) * width + width / 2) * 3];
        return {p[0], p[1], p[2]};
    }
};

std::optional<Picture> decode_preview(const std::string& text) {
    const std::string prefix = "data:image/jpeg;base64,";
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    const auto jpeg = base64_decode(std::string_view(text).substr(prefix.size()));
    if (!jpeg) return std::nullopt;
    tjhandle decoder = tjInitDecompress();
    Picture out;
    int subsampling = 0;
    int colorspace = 0;
    bool ok = tjDecompressHeader3(decoder, jpeg->data(), jpeg->size(), &out.width, &out.height, &subsampling,
                                  &colorspace) == 0;
    if (ok) {
        out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
        ok = tjDecompress2(decoder, jpeg->data(), jpeg->size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB,
                           0) == 0;
    }
    tjDestroy(decoder);
    if (!ok) return std::nullopt;
    return out;
}

// Asks for the preview every 100 ms, as the page does, until one other than
// `shown` arrives (or about four seconds have passed).
std::optional<std::string> next_preview(CaptureSlot& slot, const std::optional<std::string>& shown = std::nullopt) {
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(100ms);
        const Json answer = recording_preview(slot);
        if (answer.is_string() && answer.get<std::string>() != shown) return answer.get<std::string>();
    }
    return std::nullopt;
}

std::int64_t last_started_ms(RunningCapture& capture) {
    auto cell = capture.preview->lock();
    return (*cell)->last_started_ms;
}

TEST_F(CaptureTest, PreviewOnlyWhileAskedAndAtMost640Wide) {
    auto window = open_test_window({"--undecorated", "--size", "3840x2160", "--pos", "0,0"});
    const auto clip = dir.path() / "5.mp4";
    RunningCapture capture;
    EXPECT_EQ(recording_preview(capture.slot), nullptr) << "no capture";
    start_capture(capture, window.id, clip, /*saver=*/true);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(last_started_ms(capture), 0) << "nobody asked yet";
    EXPECT_EQ(recording_preview(capture.slot), nullptr) << "the first call only asks";
    const auto preview = next_preview(capture.slot);
    ASSERT_TRUE(stop_capture(capture.slot));
    ASSERT_TRUE(preview);
    const auto picture = decode_preview(*preview);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 360);
    const auto probed = testing::ffprobe_clip(clip);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->width, 960) << "saver quality";
    EXPECT_EQ(probed->height, 540);
}

// While the window draws nothing, asking again gives the same picture and
// makes no new one; once it draws, the next picture shows what it drew.
TEST_F(CaptureTest, APreviewIsMadeOnlyAfterTheWindowDraws) {
    auto window = open_test_window(
        {"--undecorated", "--size", "1920x1080", "--pos", "0,0", "--colors", "D02020,2020D0", "--period", "0"});
    RunningCapture capture;
    start_capture(capture, window.id, dir.path() / "6.mp4");
    const auto first = next_preview(capture.slot);
    ASSERT_TRUE(first);
    const auto started = last_started_ms(capture);
    EXPECT_GT(started, 0);
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(recording_preview(capture.slot), Json(*first));
    }
    EXPECT_EQ(last_started_ms(capture), started) << "nothing drew, nothing was made";

    window.process->write("\n");
    const auto second = next_preview(capture.slot, first);
    ASSERT_TRUE(stop_capture(capture.slot));
    ASSERT_TRUE(second);
    const auto before = decode_preview(*first);
    const auto after = decode_preview(*second);
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(near(before->centre(), 0xD0, 0x20, 0x20));
    EXPECT_TRUE(near(after->centre(), 0x20, 0x20, 0xD0));
    EXPECT_EQ(after->width, 640);
    EXPECT_EQ(after->height, 360);
}

}  // namespace
}  // namespace brivon::capture
