#include "media/frame_reader.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "media/encoder.hpp"
#include "media_files.hpp"
#include "support/temp_dir.hpp"

namespace brivon::media {
namespace {

using namespace brivon::media::testing;
using brivon::testing::TempDir;

// Frame i is grey level 20 + 10 i in its top half and black below.
BgraImage numbered_picture(int width, int height, int i) {
    BgraImage image = solid_picture(width, height, 0, 0, 0);
    const auto level = static_cast<std::uint8_t>(20 + 10 * i);
    for (std::size_t p = 0; p < image.pixels.size() / 2; p += 4) {
        image.pixels[p] = image.pixels[p + 1] = image.pixels[p + 2] = level;
    }
    return image;
}

void write_numbered_clip(const std::filesystem::path& path, int width, int height, int count) {
    auto encoder = ClipEncoder::open(path, width, height, 300'000);
    ASSERT_TRUE(encoder);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(encoder->write_bgra(numbered_picture(width, height, i).view(), i));
    ASSERT_TRUE(encoder->finalize());
}

// The grey level of the frame's top half, and whether the bottom is black.
int top_level(const Rgb32Frame& frame) {
    const auto& px = frame.image.pixels;
    const std::size_t top = (static_cast<std::size_t>(frame.image.height / 4) * frame.image.width + 4) * 4;
    const std::size_t bottom = (static_cast<std::size_t>(frame.image.height * 3 / 4) * frame.image.width + 4) * 4;
    EXPECT_LT(px[bottom + 1], 8);
    EXPECT_EQ(px[top + 3], 255);
    return px[top + 1];
}

TEST(FrameReader, ReadsEveryFrameTopDownWithItsTime) {
    TempDir dir;
    const auto path = dir.path() / "clip.mp4";
    write_numbered_clip(path, 48, 32, 20);

    auto reader = open_rgb32_reader(path);
    ASSERT_TRUE(reader) << reader.error().text;
    EXPECT_EQ(reader->width(), 48);
    EXPECT_EQ(reader->height(), 32);
    EXPECT_NEAR(reader->frame_rate(), 15, 0.001);
    EXPECT_NEAR(reader->duration_seconds(), 20 * 0.0666666, 1e-3);
    for (int i = 0; i < 20; ++i) {
        const auto frame = read_rgb32_frame(*reader);
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(frame->image.width, 48);
        EXPECT_EQ(frame->image.height, 32);
        EXPECT_EQ(frame->time_100ns, i * kFrameDuration100ns);
        EXPECT_NEAR(top_level(*frame), 20 + 10 * i, 4) << "frame " << i;
    }
    EXPECT_FALSE(read_rgb32_frame(*reader));
    EXPECT_FALSE(read_rgb32_frame(*reader));
}

TEST(FrameReader, SeeksToTheKeyFrameAtOrBeforeATime) {
    TempDir dir;
    const auto ours = dir.path() / "ours.mp4";
    write_numbered_clip(ours, 32, 32, 30);
    const auto gop = dir.path() / "gop.mp4";
    // Key frames at 0, 1 and 2 s; B-frames between them.
    ASSERT_TRUE(ffmpeg_clip(gop, "testsrc=size=70x50:rate=30",
                            {"-frames:v", "90", "-c:v", "libx264", "-g", "30", "-sc_threshold", "0"}));
    const struct {
        std::filesystem::path path;
        double seconds;
        std::int64_t expected_100ns;
    } cases[] = {
        {ours, 1.0, 15 * kFrameDuration100ns},  // 9,999,990 lies just before 1 s
        {ours, 0.5, 7 * kFrameDuration100ns},
        {ours, 0.0, 0},
        {ours, -3.0, 0},
        {ours, 100.0, 29 * kFrameDuration100ns},
        {gop, 1.5, 10'000'000},
        {gop, 2.0, 20'000'000},
        {gop, 0.99, 0},
    };
    for (const auto& c : cases) {
        auto reader = open_rgb32_reader(c.path);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(read_rgb32_frame(*reader));  // seeking works after reading, too
        ASSERT_TRUE(seek_rgb32_reader(*reader, c.seconds)) << c.seconds;
        const auto frame = read_rgb32_frame(*reader);
        ASSERT_TRUE(frame) << c.path.filename() << " at " << c.seconds;
        EXPECT_EQ(frame->time_100ns, c.expected_100ns) << c.path.filename() << " at " << c.seconds;
    }
    auto reader = open_rgb32_reader(ours);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(seek_rgb32_reader(*reader, std::nan("")));
}

TEST(FrameReader, ReadsOtherCodecsAndOddSizes) {
    TempDir dir;
    const struct {
        const char* what;
        std::string source;
        std::vector<std::string> args;
        int width, height, frames;
    } cases[] = {
        {"H.264 4:4:4 at an odd size",
         "testsrc=size=71x49:rate=25",
         {"-frames:v", "5", "-c:v", "libx264", "-pix_fmt", "yuv444p"},
         71,
         49,
         5},
        {"MPEG-4 part 2", "testsrc=size=64x48:rate=15", {"-frames:v", "4", "-c:v", "mpeg4"}, 64, 48, 4},
        {"video after a sound track",
         "testsrc=size=32x32:rate=15:duration=0.2",
         {"-f", "lavfi", "-i", "sine=duration=1", "-map", "1:a", "-map", "0:v", "-c:v", "libx264", "-c:a", "aac"},
         32,
         32,
         3},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / "clip.mp4";
        ASSERT_TRUE(ffmpeg_clip(path, c.source, c.args)) << c.what;
        auto reader = open_rgb32_reader(path);
        ASSERT_TRUE(reader) << c.what;
        int frames = 0;
        while (const auto frame = read_rgb32_frame(*reader)) {
            ASSERT_EQ(frame->image.width, c.width) << c.what;
            ASSERT_EQ(frame->image.height, c.height) << c.what;
            ASSERT_EQ(frame->image.pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4) << c.what;
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.what;
    }
}

TEST(FrameReader, RefusesFilesThatAreNoMp4Clip) {
    TempDir dir;
    const auto mkv = dir.path() / "clip.mkv";
    ASSERT_TRUE(ffmpeg_clip(mkv, "testsrc=size=32x32:rate=15", {"-frames:v", "3", "-c:v", "libx264"}));
    const auto sound = dir.path() / "sound.mp4";
    ASSERT_TRUE(ffmpeg_clip(sound, "sine=duration=1", {"-c:a", "aac"}));
    const auto text = dir.path() / "text.mp4";
    write_bytes(text, "not a clip at all");
    const auto empty = dir.path() / "empty.mp4";
    write_bytes(empty, "");
    const auto fifo = dir.path() / "pipe.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& path : {mkv, sound, text, empty, fifo, dir.path() / "missing.mp4", dir.path()}) {
        const auto reader = open_rgb32_reader(path);
        ASSERT_FALSE(reader) << path;
        EXPECT_EQ(reader.error().text, kClipNotReadable);
    }
}

}  // namespace
}  // namespace brivon::media
