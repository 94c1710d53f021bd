// Crash-safe clips: written in fragments, finished into the ordinary clip,
// and recoverable from any cut.

#include "media/fragmented_clip.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "core/unique_fd.hpp"
#include "media/clip_probe.hpp"
#include "media/encoder.hpp"
#include "media_files.hpp"
#include "support/temp_dir.hpp"

namespace brivon::media {
namespace {

using namespace brivon::media::testing;
using brivon::testing::read_file;
using brivon::testing::TempDir;
namespace fs = std::filesystem;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

Result<ClipEncoder> open_clip(const fs::path& path, ClipLayout layout, std::int64_t bit_rate = 200'000) {
    return ClipEncoder::open(path, kWidth, kHeight, bit_rate, {}, layout);
}

void write_frames(ClipEncoder& encoder, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        const BgraImage picture = test_picture(kWidth, kHeight, i);
        ASSERT_TRUE(encoder.write_bgra(picture.view(), i));
    }
}

UniqueFd open_folder(const fs::path& folder) {
    return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The top-level box types of a file, in order.
std::vector<std::string> top_level_boxes(const std::string& bytes) {
    std::vector<std::string> types;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const std::uint32_t size = (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        types.push_back(bytes.substr(at + 4, 4));
        if (size < 8) break;
        at += size;
    }
    return types;
}

int decoded_frames(const Json& info) { return info.is_null() ? -1 : static_cast<int>(info["packets"].size()); }

TEST(CrashSafeClip, FinishesIntoTheSameOrdinaryClipAsTheOrdinaryWriter) {
    TempDir dir;
    const auto ordinary = dir.path() / "1.mp4";
    const auto crash_safe = dir.path() / "2.mp4";
    for (const auto& [path, layout] :
         {std::pair{ordinary, ClipLayout::Ordinary}, {crash_safe, ClipLayout::CrashSafe}}) {
        auto encoder = open_clip(path, layout);
        ASSERT_TRUE(encoder) << encoder.error().text;
        write_frames(*encoder, 0, 20);
        // A gap: frame 19 lasts until frame 25 begins.
        const BgraImage picture = test_picture(kWidth, kHeight, 25);
        ASSERT_TRUE(encoder->write_bgra(picture.view(), 25));
        ASSERT_TRUE(encoder->finalize());
    }
    // Byte for byte: readers, the time-lapse builder and uploads see the
    // same kind of file as before.
    const std::string expected = read_file(ordinary);
    const std::string got = read_file(crash_safe);
    EXPECT_EQ(top_level_boxes(got), top_level_boxes(expected));
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the clips differ";

    const Json info = ffprobe(crash_safe);
    ASSERT_FALSE(info.is_null());
    EXPECT_EQ(info["streams"][0]["nb_frames"], "21");
    const auto probe = probe_mp4(crash_safe);
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->all_key_frames);
    EXPECT_NEAR(probe->duration_seconds, 26.0 / 15, 0.001);
    // Nothing is left beside the clip.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(CrashSafeClip, EveryFrameReachesTheFileAsItIsWrittenAndTheWriterHoldsALock) {
    TempDir dir;
    const auto path = dir.path() / "1700000000000.mp4";
    auto encoder = open_clip(path, ClipLayout::CrashSafe);
    ASSERT_TRUE(encoder);
    for (int i = 0; i < 6; ++i) {
        write_frames(*encoder, i, 1);
        // x264 holds one frame back; every other one is in the file at once.
        EXPECT_EQ(encoder->frames_stored(), i);
        EXPECT_EQ(fs::file_size(path), encoder->stored_bytes());
    }
    UniqueFd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(other);
    EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0) << "the writer's lock tells a recovery to keep off";
    const auto file = ReadOnlyFile::open(path);
    ASSERT_TRUE(file);
    EXPECT_TRUE(is_fragmented_mp4(*file));
    // ffprobe plays the fragmented file as it lies.
    EXPECT_EQ(decoded_frames(ffprobe(path)), 5);
    ASSERT_TRUE(encoder->finalize());
    const auto finished = ReadOnlyFile::open(path);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(is_fragmented_mp4(*finished));
}

// A kill can cut the file anywhere: every cut keeps exactly the frames whose
// fragments are whole, and what is kept plays.
TEST(CrashSafeClip, AnyCutKeepsItsWholeFramesAndNothingElse) {
    TempDir dir;
    const auto source = dir.path() / "source.mp4";
    auto encoder = open_clip(source, ClipLayout::CrashSafe);
    ASSERT_TRUE(encoder);
    write_frames(*encoder, 0, 1);
    const std::uint64_t header_end = encoder->stored_bytes();
    std::vector<std::uint64_t> frame_ends;  // where frame i's fragment ends
    for (int i = 1; i < 13; ++i) {
        write_frames(*encoder, i, 1);
        frame_ends.push_back(encoder->stored_bytes());
    }
    const std::string bytes = read_file(source);
    const auto folder = open_folder(dir.path());
    std::vector<std::uint64_t> cuts = {header_end,        header_end + 9, frame_ends[0],      frame_ends[0] + 9,
                                       frame_ends[4] - 1, frame_ends[4],  frame_ends[7] + 20, bytes.size()};
    for (const std::uint64_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string name = std::to_string(cut) + ".mp4";
        write_bytes(dir.path() / name, bytes.substr(0, cut));
        const auto whole =
            static_cast<std::int64_t>(std::upper_bound(frame_ends.begin(), frame_ends.end(), cut) - frame_ends.begin());
        const auto finished = finish_fragmented_clip(folder.get(), name);
        if (whole == 0) {
            ASSERT_FALSE(finished);
            EXPECT_EQ(finished.error().text, kNoWholeFrameText);
            continue;
        }
        ASSERT_TRUE(finished) << finished.error().text;
        EXPECT_EQ(finished->frames, whole);
        EXPECT_NEAR(finished->duration_seconds, static_cast<double>(whole) / 15, 1e-6);
        const Json info = ffprobe(dir.path() / name);
        EXPECT_EQ(decoded_frames(info), whole);
        EXPECT_EQ(info["streams"][0]["nb_frames"], std::to_string(whole));
        // Every frame decodes: none was cut short.
        EXPECT_TRUE(ffmpeg_transcode(dir.path() / name, dir.path() / (name + ".y4m"), {"-f", "null"}));
    }
    // An ordinary clip is no interrupted one.
    ASSERT_TRUE(encoder->finalize());
    EXPECT_EQ(finish_fragmented_clip(folder.get(), "source.mp4").error().text, kNotFragmentedText);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(is_finishing_file_name(entry.path().filename().native())) << "no temporary file stays";
    }
}

TEST(CrashSafeClip, AClipWithoutFramesIsRemovedAtFinalize) {
    TempDir dir;
    const auto path = dir.path() / "1700000000000.mp4";
    auto encoder = open_clip(path, ClipLayout::CrashSafe);
    ASSERT_TRUE(encoder);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(encoder->finalize());
    EXPECT_FALSE(fs::exists(path));
}

// A few megabytes of memory as a disk that fills. Needs the right to mount
// (root); skipped elsewhere.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& where, const char* size) : path_(where) {
        fs::create_directories(path_);
        const std::string options = std::string("size=") + size;
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool grow(const char* size) {
        const std::string options = std::string("size=") + size;
        return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT, options.c_str()) == 0;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool mounted_ = false;
};

BgraImage noise_picture(int width, int height, std::uint32_t seed) {
    BgraImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (auto& byte : image.pixels) {
        seed = seed * 1664525 + 1013904223;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return image;
}

TEST(CrashSafeClip, AFullDiskStopsTheWritesAndKeepsWhatWasWrittenPlayable) {
    TempDir dir;
    SmallDisk disk(dir.path() / "disk", "1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
    // Another clip on the same disk, which must come through untouched.
    const auto neighbour = disk.path() / "1.mp4";
    ASSERT_TRUE(encoder_clip(neighbour, 5, [](int i) { return test_picture(kWidth, kHeight, i); }));
    const std::string neighbour_bytes = read_file(neighbour);

    const auto path = disk.path() / "1700000000000.mp4";
    constexpr int kNoiseSize = 320;
    auto encoder = ClipEncoder::open(path, kNoiseSize, kNoiseSize, 50'000'000, {}, ClipLayout::CrashSafe);
    ASSERT_TRUE(encoder) << encoder.error().text;
    std::optional<Error> failure;
    std::int64_t written = 0;
    for (int i = 0; i < 2000 && !failure; ++i) {
        const BgraImage picture = noise_picture(kNoiseSize, kNoiseSize, static_cast<std::uint32_t>(i));
        auto result = encoder->write_bgra(picture.view(), i);
        if (!result)
            failure = result.error();
        else
            ++written;
    }
    ASSERT_TRUE(failure) << "the disk filled";
    EXPECT_EQ(failure->text, kClipDiskFull);
    EXPECT_GT(written, 3);
    // The file ends with its last whole frame (x264 held the last one
    // given back), and every frame in it decodes as it lies.
    const Json info = ffprobe(path);
    EXPECT_EQ(decoded_frames(info), written - 1);
    EXPECT_TRUE(ffmpeg_transcode(path, dir.path() / "out.y4m", {"-f", "null"}));
    EXPECT_EQ(read_file(neighbour), neighbour_bytes);

    // With no room for the finished copy the clip stays as it was, with no
    // temporary file left; once there is room, it is finished.
    const auto folder = open_folder(disk.path());
    const auto full = finish_fragmented_clip(folder.get(), path.filename().native());
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text, kDiskFullText);
    EXPECT_EQ(decoded_frames(ffprobe(path)), decoded_frames(info));
    EXPECT_EQ(std::distance(fs::directory_iterator(disk.path()), fs::directory_iterator()), 2);
    ASSERT_TRUE(disk.grow("8m"));
    const auto finished = finish_fragmented_clip(folder.get(), path.filename().native());
    ASSERT_TRUE(finished) << finished.error().text;
    EXPECT_EQ(finished->frames, decoded_frames(info));
    EXPECT_EQ(decoded_frames(ffprobe(path)), finished->frames);
}

}  // namespace
}  // namespace brivon::media
