// The upload copy of one clip against real clips in a private home.

#include "lapse/upload_copy.hpp"

#include <gtest/gtest.h>

#include <future>

#include "lapse/texts.hpp"
#include "lapse_test_support.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "seal/file_hash.hpp"
#include "seal/hex.hpp"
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

    // What a stop hands over for the clip: the digest and size the writer
    // kept of the bytes it wrote (here read from the file it wrote).
    media::WrittenDigest written() const {
        const auto hashed = seal::hash_file(clip_);
        EXPECT_TRUE(hashed);
        return hashed ? media::WrittenDigest{hashed->digest, hashed->bytes} : media::WrittenDigest{};
    }

    bool after_stop(const media::WrittenDigest& digest) {
        return make_upload_copy_after_stop(locks_.hold(copy_), clip_, digest);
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

std::string sha256_hex(const fs::path& file) {
    const auto hashed = seal::hash_file(file);
    return hashed ? seal::to_hex(hashed->digest) : std::string();
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(UploadCopyTest, AStopMakesTheCopyOnceAndKeepsItsHash) {
    const struct {
        const char* what;
        int frames;
        library::TakeFacts facts;
        bool as_it_is;
        std::uint64_t seconds;
    } cases[] = {
        // 60 recorded seconds condense to 90 frames, 6 s.
        {"a condensed clip is copied as it is", 90, {60, std::nullopt, true}, true, 6},
        // 10 s of frames: the copy holds every tenth one, 1 s.
        {"any other clip's copy is built, then hashed", 150, {100, std::nullopt, false}, false, 1},
    };
    for (const auto& c : cases) {
        fs::remove_all(home_.artwork());
        make_clip(clip_, c.frames);
        library::write_take_facts(clip_, c.facts);
        ASSERT_TRUE(library::open_seal_folder(clip_, true)) << c.what;
        const auto digest = written();
        ASSERT_TRUE(after_stop(digest)) << c.what;

        const auto record = read_upload_record(clip_);
        ASSERT_TRUE(record) << c.what;
        EXPECT_EQ(record->capture_hash, sha256_hex(clip_)) << c.what;
        EXPECT_EQ(record->bytes, fs::file_size(clip_)) << c.what;
        EXPECT_EQ(record->upload_hash, sha256_hex(copy_)) << c.what;
        EXPECT_EQ(record->upload_bytes, fs::file_size(copy_)) << c.what;
        EXPECT_EQ(read_file(copy_) == read_file(clip_), c.as_it_is) << c.what;
        const auto probed = brivon::testing::ffprobe_clip(copy_);
        ASSERT_TRUE(probed) << c.what;
        EXPECT_EQ(probed->frames, c.as_it_is ? c.frames : 15) << c.what;
        // The copy took its name whole: nothing is left under another one.
        EXPECT_EQ(names_in(home_.artwork()),
                  (std::vector<std::string>{"1718000000000.json", "1718000000000.mp4", "upload-1718000000000.mp4"}))
            << c.what;

        const auto kept = kept_upload_copy(clip_);
        ASSERT_TRUE(kept) << c.what;
        EXPECT_EQ(kept->record, *record) << c.what;
        EXPECT_EQ(kept->seconds, c.seconds) << c.what;

        // A condensed clip's copy takes the writer's digest as it is: the
        // clip is not read again to hash it.
        if (!c.as_it_is) continue;
        auto other = digest;
        other.digest[0] ^= 0xff;
        ASSERT_TRUE(after_stop(other)) << c.what;
        EXPECT_EQ(read_upload_record(clip_)->upload_hash, seal::to_hex(other.digest)) << c.what;
        EXPECT_EQ(read_upload_record(clip_)->capture_hash, seal::to_hex(other.digest)) << c.what;
    }
}

TEST_F(UploadCopyTest, AKeptCopyCountsOnlyWhileItsRecordAgreesWithTheFiles) {
    const struct {
        const char* what;
        std::function<void(UploadCopyTest&)> change;
    } cases[] = {
        {"no record", [](UploadCopyTest& t) { remove_upload_record(t.clip_); }},
        {"a garbled record",
         [](UploadCopyTest& t) {
             write_file(library::seal_path(t.clip_)->parent_path() / "1718000000000.mp4.upload.json",
                        R"({"captureHash":)");
         }},
        {"the clip grew", [](UploadCopyTest& t) { fs::resize_file(t.clip_, fs::file_size(t.clip_) + 1); }},
        {"the copy shrank", [](UploadCopyTest& t) { fs::resize_file(t.copy_, fs::file_size(t.copy_) - 1); }},
        {"the copy is gone", [](UploadCopyTest& t) { fs::remove(t.copy_); }},
        {"the copy is older than its clip", [](UploadCopyTest& t) { touch_later(t.clip_, 5); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(home_.artwork());
        make_clip(clip_, 90);
        library::write_take_facts(clip_, {60, std::nullopt, true});
        ASSERT_TRUE(library::open_seal_folder(clip_, true)) << c.what;
        ASSERT_TRUE(after_stop(written())) << c.what;
        ASSERT_TRUE(kept_upload_copy(clip_)) << c.what;
        c.change(*this);
        EXPECT_FALSE(kept_upload_copy(clip_)) << c.what;
    }

    // A clip that is no longer what was written gets no copy and no record.
    fs::remove_all(home_.artwork());
    make_clip(clip_, 90);
    library::write_take_facts(clip_, {60, std::nullopt, true});
    remove_upload_record(clip_);
    auto digest = written();
    digest.bytes += 1;
    EXPECT_FALSE(after_stop(digest));
    EXPECT_FALSE(fs::exists(copy_));
    EXPECT_FALSE(read_upload_record(clip_));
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
