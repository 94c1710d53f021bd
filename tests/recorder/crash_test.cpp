// Recordings that end without a stop: a killed program, the signals that
// end a program, the end of brivonctl's input, a full disk, a stop before
// the first frame. Real windows, the real encoder, real files.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "app/backend.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "media/encoder.hpp"
#include "media/fragmented_clip.hpp"
#include "recorder/recorder.hpp"
#include "recorder/recovery.hpp"
#include "seal/seal_record.hpp"
#include "support/clip_check.hpp"
#include "support/dispatch.hpp"
#include "support/openssl_check.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"
#include "support/test_windows.hpp"
#include "support/x_server.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kArtwork = "0a1b2c3d-0000-4000-8000-00000000abcd";

Json start_args(std::uint32_t window) {
    Json args = Json::object();
    args["artworkId"] = kArtwork;
    args["windowId"] = window;
    args["microphone"] = false;
    args["systemAudio"] = false;
    args["showsCursor"] = false;
    args["quality"] = "normal";
    args["title"] = "Study";
    args["source"] = "Test window";
    args["shot"] = nullptr;
    args["take"] = 1;
    args["startedAt"] = 1700000000000;
    return args;
}

std::string start_line(std::uint32_t window) {
    return R"({"id":1,"cmd":"start_recording","args":)" + to_compact_text(start_args(window)) + "}\n";
}

// Makes a file look untouched for a minute, as a recovery at start wants
// it before it takes it over.
void age(const fs::path& path) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool is_fragmented(const fs::path& clip) {
    const auto file = media::ReadOnlyFile::open(clip);
    return file && media::is_fragmented_mp4(*file);
}

class CrashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }

    void SetUp() override { home_.set_user_dirs(home_.home() / "Videos", std::nullopt); }

    fs::path root() const { return home_.home() / "Videos" / "Brivon"; }

    std::unique_ptr<testing::Child> brivonctl() {
        return std::make_unique<testing::Child>(
            std::vector<std::string>{std::string(BRIVON_BINARY_DIR) + "/src/brivonctl"}, home_.env());
    }

    // Starts a recording of the window in a new brivonctl; the clip path.
    fs::path start_in(testing::Child& ctl, std::uint32_t window) {
        ctl.write(start_line(window));
        const auto line = ctl.read_line(20s);
        EXPECT_TRUE(line);
        const Json started = Json::parse(line.value_or("{}"));
        EXPECT_TRUE(started.contains("ok")) << started.dump();
        return started.value("ok", std::string());
    }

    // The takes a fresh brivonctl lists; it recovers interrupted clips first.
    Json list_takes_anew() {
        const auto finished = testing::run({std::string(BRIVON_BINARY_DIR) + "/src/brivonctl"},
                                           R"({"id":9,"cmd":"list_takes","args":{}})"
                                           "\n",
                                           home_.env());
        EXPECT_EQ(finished.exit_code, 0) << finished.err;
        const Json answer = Json::parse(finished.out);
        EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        return answer.value("ok", Json::array());
    }

    testing::TempHome home_;
};

TEST_F(CrashTest, AKilledRecordingPlaysAndBecomesARecoveredTakeAtTheNextStart) {
    auto window = testing::open_test_window({"--size", "320x240", "--animate"});
    auto ctl = brivonctl();
    const fs::path clip = start_in(*ctl, window.id);
    std::this_thread::sleep_for(2500ms);
    ::kill(ctl->pid(), SIGKILL);
    EXPECT_EQ(ctl->wait(), -1);

    // As the kill left it: fragments that play, no facts, no seal.
    ASSERT_TRUE(is_fragmented(clip));
    const auto left = testing::ffprobe_clip(clip);
    ASSERT_TRUE(left) << "the interrupted clip plays as it lies";
    EXPECT_GE(left->frames, 1);
    EXPECT_FALSE(fs::exists(library::take_facts_path(clip)));

    // Left alone while it may still change; taken over once it is quiet.
    Json takes = list_takes_anew();
    EXPECT_TRUE(is_fragmented(clip));
    age(clip);
    takes = list_takes_anew();
    ASSERT_EQ(takes.size(), 1u) << takes.dump();
    EXPECT_EQ(takes[0]["path"], clip.string());
    EXPECT_EQ(takes[0]["sealed"], false);
    EXPECT_EQ(takes[0]["integrity"], "ok");
    EXPECT_EQ(takes[0]["aiUse"], nullptr);

    // Now the ordinary clip, every frame kept, with facts that say so.
    EXPECT_FALSE(is_fragmented(clip));
    const auto recovered = testing::ffprobe_clip(clip);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->frames, left->frames);
    EXPECT_EQ(recovered->key_frames, left->frames);
    EXPECT_NEAR(recovered->duration_seconds, left->frames / 15.0, 0.01);
    const auto facts = library::read_take_facts(clip);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->recovered);
    EXPECT_EQ(facts->seconds, takes[0]["seconds"]);
    EXPECT_FALSE(fs::exists(*library::seal_path(clip))) << "a recovered take is never sealed";
    // Nothing else was left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(clip.parent_path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
}

// Each way a program is asked to end stops the recording like
// stop_recording: a complete clip, its facts and a seal that openssl accepts.
TEST_F(CrashTest, TheEndingSignalsAndTheEndOfInputStopAndSealTheTake) {
    struct Case {
        const char* name;
        int signal_number;  // 0: close the input instead
    };
    for (const Case& c :
         {Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}, Case{"SIGHUP", SIGHUP}, Case{"end of input", 0}}) {
        SCOPED_TRACE(c.name);
        auto window = testing::open_test_window({"--size", "200x160", "--colors", "D02020,2020D0"});
        auto ctl = brivonctl();
        const fs::path clip = start_in(*ctl, window.id);
        std::this_thread::sleep_for(1300ms);
        if (c.signal_number != 0) {
            ::kill(ctl->pid(), c.signal_number);
        } else {
            ctl->close_input();
        }
        int save_events = 0;
        while (auto line = ctl->read_line(30s)) {
            const Json message = Json::parse(*line);
            if (message.value("event", "") == "recorder-progress") ++save_events;
        }
        // A signal still ends the program as that signal; the input's end
        // ends it normally.
        EXPECT_EQ(ctl->wait(30s), c.signal_number != 0 ? -1 : 0);
        EXPECT_GT(save_events, 0);

        EXPECT_FALSE(is_fragmented(clip));
        const auto probed = testing::ffprobe_clip(clip);
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->frames, 15);
        const auto facts = library::read_take_facts(clip);
        ASSERT_TRUE(facts);
        EXPECT_FALSE(facts->recovered);
        // Counted by this program's clock from the start to the signal.
        EXPECT_GE(facts->seconds, 1u);
        EXPECT_LE(facts->seconds, 3u);
        const auto seal = seal::read_seal_file(*library::seal_path(clip));
        ASSERT_TRUE(seal);
        EXPECT_TRUE(testing::verify_with_openssl(clip, seal->public_key, seal->signature, home_.home()).verified);
    }
}

TEST_F(CrashTest, AStopBeforeTheFirstFrameLeavesNoFileBehind) {
    testing::RecordedEvents events;
    Backend backend(events);
    auto window = testing::open_test_window({"--iconic"});
    const auto started = testing::call_command(backend.dispatcher(), "start_recording", start_args(window.id));
    ASSERT_TRUE(started) << started.error().text;
    const fs::path clip = started->get<std::string>();
    std::this_thread::sleep_for(300ms);
    const auto stopped = testing::call_command(backend.dispatcher(), "stop_recording", Json{{"seconds", 0}});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text, recorder::kNotFinalizedText);
    EXPECT_FALSE(fs::exists(clip));
    const auto listed = testing::call_command(backend.dispatcher(), "list_takes", Json::object());
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, Json::array());
}

TEST_F(CrashTest, ARecoveryLeavesTheClipBeingRecordedAlone) {
    testing::RecordedEvents events;
    Backend backend(events);
    auto window = testing::open_test_window({"--size", "160x120"});
    const auto started = testing::call_command(backend.dispatcher(), "start_recording", start_args(window.id));
    ASSERT_TRUE(started) << started.error().text;
    const fs::path clip = started->get<std::string>();
    std::this_thread::sleep_for(500ms);
    // As another program starting now would see it.
    EXPECT_EQ(recorder::recover_clip(clip), recorder::Recovery::InUse);
    recorder::recover_interrupted_clips(std::nullopt);
    EXPECT_TRUE(is_fragmented(clip));
    ASSERT_TRUE(testing::call_command(backend.dispatcher(), "stop_recording", Json{{"seconds", 1}}));
    EXPECT_EQ(recorder::recover_clip(clip), recorder::Recovery::NotInterrupted);
}

// A small disk, mounted where the recordings go.
class SmallDisk {
public:
    SmallDisk(const fs::path& where, const char* size) : path_(where) {
        fs::create_directories(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path path_;
    bool mounted_ = false;
};

TEST_F(CrashTest, AFullDiskIsToldAtOnceAndWhatWasRecordedStaysAndBecomesATake) {
    SmallDisk disk(root(), "1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
    const fs::path neighbour = root() / kArtwork / "1000.mp4";
    testing::write_file(neighbour, std::string("\0\0\0\x10"
                                               "ftypisom\0\0\0\0",
                                               16) +
                                       "another take");
    // Room for the clip's header and a few frames only.
    const fs::path filler = root() / "filler";
    testing::write_file(filler, std::string(fs::space(root()).available - 12 * 1024, 'x'));

    testing::RecordedEvents events;
    auto backend = std::make_unique<Backend>(events);
    auto window = testing::open_test_window({"--size", "640x480", "--animate"});
    const auto started = testing::call_command(backend->dispatcher(), "start_recording", start_args(window.id));
    ASSERT_TRUE(started) << started.error().text;
    const fs::path clip = started->get<std::string>();

    std::optional<Json> told;
    for (int i = 0; i < 300 && !told; ++i) {
        std::this_thread::sleep_for(100ms);
        for (const auto& event : events.events()) {
            if (event.name == recorder::kRecorderErrorEvent) told = event.payload;
        }
    }
    ASSERT_TRUE(told) << "the disk filled and the panel was told; the clip has " << fs::file_size(clip) << " bytes";
    EXPECT_EQ((*told)["path"], clip.string());
    EXPECT_EQ((*told)["error"], recorder::kDiskFullText);
    EXPECT_EQ((*told)["code"], recorder::kDiskFullText.code);
    EXPECT_TRUE((*told)["endedAt"].is_null());

    const auto stopped = testing::call_command(backend->dispatcher(), "stop_recording", Json{{"seconds", 3}});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text, recorder::kDiskFullText);
    EXPECT_EQ(testing::read_file(neighbour), std::string("\0\0\0\x10"
                                                         "ftypisom\0\0\0\0",
                                                         16) +
                                                 "another take");
    // What was written before the disk filled plays as it lies.
    const auto kept = testing::ffprobe_clip(clip);
    ASSERT_TRUE(kept);
    EXPECT_GE(kept->frames, 1);

    // With room again, the next start makes it a recovered take.
    backend.reset();
    fs::remove(filler);
    age(clip);
    Backend next(events);
    next.wait_for_recovery();
    EXPECT_FALSE(is_fragmented(clip));
    const auto facts = library::read_take_facts(clip);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->recovered);
    const auto recovered = testing::ffprobe_clip(clip);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->frames, kept->frames);
}

// What a recovery at start finds and does, file by file.
TEST(Recovery, RemovesWhatCannotPlayAndLeavesWhatIsNotItsOwn) {
    testing::TempHome home;
    home.set_user_dirs(home.home() / "Videos", std::nullopt);
    const fs::path folder = home.home() / "Videos" / "Brivon" / kArtwork;
    fs::create_directories(folder);
    // Killed before its first frame: a header and nothing else.
    const fs::path empty = folder / "1000.mp4";
    {
        auto encoder = media::ClipEncoder::open(empty, 64, 48, 200'000, {}, media::ClipLayout::CrashSafe);
        ASSERT_TRUE(encoder);
    }
    ASSERT_TRUE(is_fragmented(empty));
    // Killed while a stop copied its clip: the temporary copy stays behind.
    const fs::path stale = folder / ".2000.mp4.finishing-17";
    testing::write_file(stale, "half a copy");
    // Not written by a recording: an ordinary clip without facts, a text
    // named like a clip, and a file in a folder that is no artwork folder.
    const fs::path ordinary = folder / "3000.mp4";
    {
        auto encoder = media::ClipEncoder::open(ordinary, 64, 48, 200'000);
        ASSERT_TRUE(encoder);
        std::vector<std::uint8_t> frame(64 * 48 * 3 / 2, 128);
        ASSERT_TRUE(encoder->write_nv12(frame, 0));
        ASSERT_TRUE(encoder->finalize());
    }
    const std::string ordinary_bytes = testing::read_file(ordinary);
    testing::write_file(folder / "4000.mp4", "a text");
    const fs::path elsewhere = home.home() / "Videos" / "Brivon" / "not-an-artwork" / "5000.mp4";
    fs::create_directories(elsewhere.parent_path());
    fs::copy_file(empty, elsewhere);  // fragmented, but in no artwork folder
    age(empty);
    age(elsewhere);

    recorder::recover_interrupted_clips(std::nullopt);
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(testing::read_file(ordinary), ordinary_bytes);
    EXPECT_FALSE(fs::exists(library::take_facts_path(ordinary)));
    EXPECT_EQ(testing::read_file(folder / "4000.mp4"), "a text");
    EXPECT_TRUE(fs::exists(elsewhere));
}

TEST(RecoveredSeconds, FollowTheCondensingScheduleAndTheClock) {
    struct Case {
        std::int64_t frames;
        std::int64_t wall_ms;
        std::uint64_t seconds;
    };
    for (const Case& c :
         {Case{0, 5000, 0}, Case{7, 470, 0}, Case{14, 2500, 1}, Case{15, 1000, 1}, Case{15, 6000, 6},
          Case{15, 60000, 11}, Case{16, 11000, 11}, Case{90, 60200, 60}, Case{90, 3000, 60}, Case{90, 600000, 61}}) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.wall_ms) + " ms");
        EXPECT_EQ(recorder::recovered_seconds(c.frames, 1000, 1000 + c.wall_ms), c.seconds);
    }
}

TEST(ExitSeconds, CountFromTheClipsOwnStartLessThePauses) {
    recorder::ActiveRecording recording;
    recording.path = "/videos/Brivon/art/1700000000000.mp4";
    recording.started_at = 1;  // the panel's value plays no part when the name carries the start
    EXPECT_EQ(recorder::exit_seconds(recording, 1700000061400), 61u);
    recording.paused_ms = 20'000;
    EXPECT_EQ(recorder::exit_seconds(recording, 1700000061400), 41u);
    recording.paused_at = 1700000051400;  // paused for the last 10 s
    EXPECT_EQ(recorder::exit_seconds(recording, 1700000061400), 31u);
    EXPECT_EQ(recorder::exit_seconds(recording, 1699999999000), 0u);
}

}  // namespace
}  // namespace brivon
