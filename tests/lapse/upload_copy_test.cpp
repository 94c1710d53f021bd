// The upload copy of one clip against real clips in a private home.

#include "lapse/upload_copy.hpp"

#include <gtest/gtest.h>

#include <future>

#include "lapse/texts.hpp"
#include "lapse_test_support.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "support/clip_check.hpp"
#include "support/temp_dir.hpp"

namespace brivon::lapse {
namespace {

namespace fs = std::filesystem;
using namespace brivon::lapse::testing;
using brivon::testing::read_file;
using brivon::testing::RecordedEvents;
using brivon::testing::write_file;

class UploadCopyTest : public ::testing::Test {
public:
    void SetUp() override {
        clip_ = home_.artwork() / "1718000000000.mp4";
        copy_ = home_.artwork() / "upload-1718000000000.mp4";
    }

    Result<std::uint64_t> build(RecordedEvents* events = nullptr, const media::LapseLimits& limits = {}) {
        media::LapseProgress progress{events, 0};
        return build_upload_copy(locks_, clip_, progress, limits);
    }

    LapseHome home_;
    BuildLocks locks_;
    fs::path clip_;
    fs::path copy_;
};

TEST_F(UploadCopyTest, LimitFollowsTheRecordedSeconds) {
    make_clip(clip_, 15);
    EXPECT_DOUBLE_EQ(upload_copy_limit_seconds(clip_), 180.08);
    const std::pair<std::uint64_t, double> cases[] = {
        {0, 2.0 / 15 + 0.08}, {1, 1.08}, {5, 1.08}, {60, 6.08}, {1000, 100.08}, {6'000'000, 180.08},
    };
    for (const auto& [seconds, limit] : cases) {
        library::write_take_facts(clip_, {seconds, std::nullopt, false});
        EXPECT_DOUBLE_EQ(upload_copy_limit_seconds(clip_), limit) << seconds;
    }
}

TEST_F(UploadCopyTest, BuildsACondensedCopyAndReusesIt) {
    // 10 s of frames: the copy holds every tenth one, 1 s.
    make_clip(clip_, 150);
    library::write_take_facts(clip_, {100, std::nullopt, false});
    EXPECT_FALSE(upload_copy_reusable(clip_, copy_));

    RecordedEvents events;
    const auto seconds = build(&events);
    ASSERT_TRUE(seconds) << seconds.error().text;
    EXPECT_EQ(*seconds, 1u);
    EXPECT_EQ(copy_, library::upload_copy_path(clip_));
    const auto probed = brivon::testing::ffprobe_clip(copy_);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->frames, 15);
    EXPECT_EQ(probed->key_frames, 15);
    EXPECT_GT(lapse_events(events), 0u);
    EXPECT_TRUE(upload_copy_reusable(clip_, copy_));

    const timespec written = mtime_of(copy_);
    RecordedEvents again;
    const auto reused = build(&again);
    ASSERT_TRUE(reused);
    EXPECT_EQ(*reused, 1u);
    EXPECT_EQ(lapse_events(again), 0u);
    EXPECT_EQ(mtime_of(copy_).tv_sec, written.tv_sec);
    EXPECT_EQ(mtime_of(copy_).tv_nsec, written.tv_nsec);
}

TEST_F(UploadCopyTest, AnAlreadyCondensedClipIsCopiedByteForByte) {
    // 60 recorded seconds condense to 90 frames, 6 s.
    make_clip(clip_, 90);
    library::write_take_facts(clip_, {60, std::nullopt, true});
    RecordedEvents events;
    const auto seconds = build(&events);
    ASSERT_TRUE(seconds) << seconds.error().text;
    EXPECT_EQ(*seconds, 6u);
    EXPECT_EQ(read_file(copy_), read_file(clip_));
    EXPECT_EQ(lapse_events(events), 0u);
    EXPECT_TRUE(upload_copy_reusable(clip_, copy_));

    // Facts that claim a condensed clip of another length are not trusted:
    // the copy is built (600 s would be 60 s of clip, not 6).
    fs::remove(copy_);
    library::write_take_facts(clip_, {600, std::nullopt, true});
    const auto built = build(&events);
    ASSERT_TRUE(built) << built.error().text;
    EXPECT_NE(read_file(copy_), read_file(clip_));
    EXPECT_GT(lapse_events(events), 0u);
}

TEST_F(UploadCopyTest, RebuildsACopyThatCannotBeSentAsItIs) {
    const struct {
        const char* what;
        std::function<void(UploadCopyTest&)> change;
    } cases[] = {
        {"older than its clip",
         [](UploadCopyTest& t) {
             timespec before = mtime_of(t.clip_);
             before.tv_sec -= 1;
             set_mtime(t.copy_, before);
         }},
        {"longer than the clip's condensed length",
         [](UploadCopyTest& t) {
             library::write_take_facts(t.clip_, {0, std::nullopt, false});
         }},
        {"not an MP4 file", [](UploadCopyTest& t) { write_file(t.copy_, std::string(4096, 'x')); }},
        {"too small", [](UploadCopyTest& t) { fs::resize_file(t.copy_, 1024); }},
        {"a folder",
         [](UploadCopyTest& t) {
             fs::remove(t.copy_);
             fs::create_directory(t.copy_);
         }},
    };
    for (const auto& c : cases) {
        fs::remove_all(home_.artwork());
        make_clip(clip_, 150);
        library::write_take_facts(clip_, {100, std::nullopt, false});
        ASSERT_TRUE(build()) << c.what;
        c.change(*this);
        EXPECT_FALSE(upload_copy_reusable(clip_, copy_)) << c.what;
        RecordedEvents events;
        ::testing::internal::CaptureStderr();  // the folder case makes the remux step aside
        const auto seconds = build(&events);
        ::testing::internal::GetCapturedStderr();
        if (fs::is_directory(copy_)) {
            // A folder in the way is not removed: the copy cannot be made.
            ASSERT_FALSE(seconds) << c.what;
            EXPECT_EQ(seconds.error().text, kLapseFailedText) << c.what;
            continue;
        }
        ASSERT_TRUE(seconds) << c.what << ": " << seconds.error().text;
        EXPECT_EQ(builds_begun(events), 1u) << c.what;
        EXPECT_TRUE(fs::is_regular_file(copy_)) << c.what;
    }
}

TEST_F(UploadCopyTest, AFailureLeavesNoCopyBehind) {
    write_file(clip_, std::string(5000, 'x'));
    write_file(copy_, "an old copy");
    const auto failed = build();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, kLapseFailedText);
    EXPECT_FALSE(fs::exists(copy_));

    make_clip(clip_, 150);
    ::testing::internal::CaptureStderr();
    const auto large = build(nullptr, media::LapseLimits{82'837'504, 100});
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().text, kUploadCopyTooLargeText);
    EXPECT_FALSE(fs::exists(copy_));
}

TEST_F(UploadCopyTest, TwoPreparationsOfOneClipBuildOnce) {
    make_clip(clip_, 150);
    RecordedEvents events;
    const auto [a, b] = at_the_same_time([&] { return build(&events); });
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(builds_begun(events), 1u);
    const auto probed = brivon::testing::ffprobe_clip(copy_);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->frames, 15);
}

}  // namespace
}  // namespace brivon::lapse
