// The artwork time-lapse against real clips in a private home: building,
// reuse, staleness, seals, failures, and two requests at once.

#include "lapse/artwork_lapse.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/backend.hpp"
#include "lapse/lapse_note.hpp"
#include "lapse/texts.hpp"
#include "lapse_test_support.hpp"
#include "seal/sealing.hpp"
#include "support/clip_check.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"

namespace brivon::lapse {
namespace {

namespace fs = std::filesystem;
using namespace brivon::lapse::testing;
using brivon::testing::RecordedEvents;

class ArtworkLapseTest : public ::testing::Test {
public:
    Result<ArtworkLapse> prepare(RecordedEvents* events = nullptr, const std::optional<fs::path>& recording = {},
                                 const media::LapseLimits& limits = {}) {
        return prepare_timelapse(locks_, kArtwork, recording, events, limits);
    }

    fs::path clip(const std::string& name) const { return home_.artwork() / name; }
    fs::path lapse_file() const { return home_.artwork() / "timelapse-process.mp4"; }
    fs::path note_file() const { return home_.artwork() / "timelapse-process.json"; }

    // Two clips: 2 s and 3 s of our encoder's frames.
    void make_two_clips() {
        make_clip(clip("1718000000100.mp4"), 30);
        make_clip(clip("1718000000200.mp4"), 45);
    }

    LapseHome home_;
    BuildLocks locks_;
};

TEST_F(ArtworkLapseTest, AnArtworkWithoutClipsAsksForASegment) {
    ASSERT_FALSE(fs::exists(home_.artwork()));
    const auto lapse = prepare();
    ASSERT_FALSE(lapse);
    EXPECT_EQ(lapse.error().text, kNoSegmentText);
    EXPECT_TRUE(fs::is_directory(home_.artwork()));

    const auto bad = prepare_timelapse(locks_, "not-an-artwork", std::nullopt, nullptr);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, "Artwork not found.");
    EXPECT_FALSE(fs::exists(home_.root() / "not-an-artwork"));

    // The clip being recorded is no segment yet.
    make_clip(clip("1718000000300.mp4"), 15);
    const auto recording = prepare(nullptr, clip("1718000000300.mp4"));
    ASSERT_FALSE(recording);
    EXPECT_EQ(recording.error().text, kNoSegmentText);
}

TEST_F(ArtworkLapseTest, BuildsFromEveryFinishedClipThenReusesIt) {
    make_two_clips();
    make_clip(clip("1718000000300.mp4"), 15);  // being recorded
    brivon::testing::write_file(clip("upload-1718000000100.mp4"), "an upload copy");

    RecordedEvents events;
    const auto lapse = prepare(&events, clip("1718000000300.mp4"));
    ASSERT_TRUE(lapse) << lapse.error().text;
    EXPECT_EQ(lapse->path, lapse_file());
    EXPECT_EQ(lapse->takes, (std::vector<std::string>{"1718000000100.mp4", "1718000000200.mp4"}));
    EXPECT_EQ(lapse->bytes, fs::file_size(lapse_file()));
    // 5 s of clips: N = 15, step 5, 6 + 9 frames.
    EXPECT_EQ(lapse->seconds, 1u);
    const auto probed = brivon::testing::ffprobe_clip(lapse_file());
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->frames, 15);
    EXPECT_EQ(probed->key_frames, 15);
    EXPECT_GT(lapse_events(events), 0u);
    EXPECT_EQ(
        brivon::testing::read_file(note_file()),
        R"({"takes":"1718000000100.mp4\n1718000000200.mp4","seconds":1,"bytes":)" + std::to_string(lapse->bytes) + "}");
    EXPECT_EQ(to_compact_text(lapse->to_json()), R"({"path":")" + lapse_file().string() +
                                                     R"(","takes":["1718000000100.mp4","1718000000200.mp4"],"bytes":)" +
                                                     std::to_string(lapse->bytes) + R"(,"seconds":1})");

    const timespec written = mtime_of(lapse_file());
    RecordedEvents again;
    const auto reused = prepare(&again, clip("1718000000300.mp4"));
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->to_json(), lapse->to_json());
    EXPECT_EQ(lapse_events(again), 0u);
    EXPECT_EQ(mtime_of(lapse_file()).tv_nsec, written.tv_nsec);
    EXPECT_EQ(mtime_of(lapse_file()).tv_sec, written.tv_sec);
}

TEST_F(ArtworkLapseTest, RebuildsWhenTheClipsOrTheFileChanged) {
    const struct {
        const char* what;
        std::function<void(ArtworkLapseTest&)> change;
        std::size_t takes;
    } cases[] = {
        {"a clip added", [](ArtworkLapseTest& t) { make_clip(t.clip("1718000000400.mp4"), 15); }, 3},
        {"a clip removed", [](ArtworkLapseTest& t) { fs::remove(t.clip("1718000000200.mp4")); }, 1},
        {"a clip written after the time-lapse",
         [](ArtworkLapseTest& t) {
             timespec before = mtime_of(t.clip("1718000000100.mp4"));
             before.tv_sec -= 1;
             set_mtime(t.lapse_file(), before);
         },
         2},
        {"a note with other bytes",
         [](ArtworkLapseTest& t) {
             const auto size = fs::file_size(t.lapse_file());
             brivon::testing::write_file(t.note_file(),
                                         R"({"takes":"1718000000100.mp4\n1718000000200.mp4","seconds":1,"bytes":)" +
                                             std::to_string(size + 1) + "}");
         },
         2},
        {"no note", [](ArtworkLapseTest& t) { fs::remove(t.note_file()); }, 2},
        {"a damaged note", [](ArtworkLapseTest& t) { brivon::testing::write_file(t.note_file(), "{\"takes\""); }, 2},
        // Notes that would read as current but for what no version of the
        // program writes: a value nested 100,000 deep, or 4 MiB of padding.
        {"a deeply nested note",
         [](ArtworkLapseTest& t) {
             std::string note = brivon::testing::read_file(t.note_file());
             note.pop_back();
             brivon::testing::write_file(
                 t.note_file(), note + ",\"x\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}");
         },
         2},
        {"a note larger than any note",
         [](ArtworkLapseTest& t) {
             brivon::testing::write_file(
                 t.note_file(), brivon::testing::read_file(t.note_file()) + std::string(kMaxLapseNoteBytes, ' '));
         },
         2},
        {"a file too small to be one",
         [](ArtworkLapseTest& t) {
             brivon::testing::write_file(t.lapse_file(), "tiny");
             brivon::testing::write_file(t.note_file(),
                                         R"({"takes":"1718000000100.mp4\n1718000000200.mp4","seconds":1,"bytes":4})");
         },
         2},
    };
    for (const auto& c : cases) {
        fs::remove_all(home_.artwork());
        make_two_clips();
        ASSERT_TRUE(prepare()) << c.what;
        c.change(*this);
        RecordedEvents events;
        const auto lapse = prepare(&events);
        ASSERT_TRUE(lapse) << c.what << ": " << lapse.error().text;
        EXPECT_EQ(builds_begun(events), 1u) << c.what;
        EXPECT_EQ(lapse->takes.size(), c.takes) << c.what;
        EXPECT_EQ(lapse->bytes, fs::file_size(lapse_file())) << c.what;
        // The fresh note makes the next request a reuse.
        RecordedEvents again;
        ASSERT_TRUE(prepare(&again)) << c.what;
        EXPECT_EQ(lapse_events(again), 0u) << c.what;
    }
}

TEST_F(ArtworkLapseTest, OneChangedClipStopsTheRequestBeforeAnythingIsBuilt) {
    make_two_clips();
    make_clip(clip("1718000000300.mp4"), 15);
    for (const char* name : {"1718000000100.mp4", "1718000000200.mp4", "1718000000300.mp4"}) {
        RecordedEvents sealing;
        ASSERT_TRUE(seal::write_seal(clip(name), 2, sealing));
    }
    ASSERT_TRUE(prepare());  // sealed and untouched clips pass
    fs::remove(lapse_file());
    fs::remove(note_file());

    // The middle clip is rewritten after sealing.
    make_clip(clip("1718000000200.mp4"), 30);
    RecordedEvents events;
    const auto lapse = prepare(&events);
    ASSERT_FALSE(lapse);
    EXPECT_EQ(lapse.error().text, "This recording was changed after it was saved.");
    EXPECT_EQ(lapse_events(events), 0u);
    EXPECT_FALSE(fs::exists(lapse_file()));
    EXPECT_FALSE(fs::exists(note_file()));
}

TEST_F(ArtworkLapseTest, AFailedBuildLeavesNoFileBehind) {
    // Clips that decode to nothing.
    brivon::testing::write_file(clip("1718000000100.mp4"), std::string(5000, 'x'));
    brivon::testing::write_file(lapse_file(), "an old time-lapse");
    brivon::testing::write_file(note_file(), "{}");
    const auto failed = prepare();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, kLapseFailedText);
    EXPECT_FALSE(fs::exists(lapse_file()));
    EXPECT_FALSE(fs::exists(note_file()));

    // A time-lapse above the size limit is thrown away.
    fs::remove(clip("1718000000100.mp4"));
    make_two_clips();
    const auto large = prepare(nullptr, std::nullopt, media::LapseLimits{82'837'504, 2000});
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().text, kLapseTooLargeText);
    EXPECT_FALSE(fs::exists(lapse_file()));
    EXPECT_FALSE(fs::exists(note_file()));
}

TEST_F(ArtworkLapseTest, TwoRequestsAtOnceBuildOnce) {
    make_two_clips();
    RecordedEvents events;
    const auto [a, b] = at_the_same_time([&] { return prepare(&events); });
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->to_json(), b->to_json());
    EXPECT_EQ(builds_begun(events), 1u);
    const auto probed = brivon::testing::ffprobe_clip(lapse_file());
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->frames, 15);
}

TEST_F(ArtworkLapseTest, AnswersThroughTheBackend) {
    make_two_clips();
    RecordedEvents events;
    Backend backend(events);
    auto call = [&](const Json& args) {
        return brivon::testing::call_command(backend.dispatcher(), "prepare_timelapse", args);
    };
    const auto answer = call(Json{{"artworkId", kArtwork}});
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(to_compact_text(*answer), R"({"path":")" + lapse_file().string() +
                                            R"(","takes":["1718000000100.mp4","1718000000200.mp4"],"bytes":)" +
                                            std::to_string(fs::file_size(lapse_file())) + R"(,"seconds":1})");
    EXPECT_GT(lapse_events(events), 0u);

    const auto missing = call(Json::object());
    ASSERT_FALSE(missing);
    const auto unknown = call(Json{{"artworkId", "7d1c0e2f-aaaa-4bbb-8ccc-0123456789ab"}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text, kNoSegmentText);
}

TEST_F(ArtworkLapseTest, FindingATimeLapseBuildsNothingAndMakesNoFolder) {
    const std::string other = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
    EXPECT_FALSE(find_timelapse(other, std::nullopt));
    EXPECT_FALSE(fs::exists(home_.root() / other));

    make_two_clips();
    EXPECT_FALSE(find_timelapse(kArtwork, std::nullopt));  // not built yet
    EXPECT_FALSE(fs::exists(lapse_file()));
    const auto built = prepare();
    ASSERT_TRUE(built);
    const auto found = find_timelapse(kArtwork, std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->to_json(), built->to_json());
    // A clip added since: no longer current.
    make_clip(clip("1718000000300.mp4"), 15);
    EXPECT_FALSE(find_timelapse(kArtwork, std::nullopt));
    // ...unless it is the one being recorded.
    EXPECT_TRUE(find_timelapse(kArtwork, clip("1718000000300.mp4")));
}

}  // namespace
}  // namespace brivon::lapse
