#include "media/lapse_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "media/clip_probe.hpp"
#include "media_files.hpp"
#include "support/clip_check.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_dir.hpp"

namespace brivon::media {
namespace {

using namespace brivon::media::testing;
using brivon::testing::ffmpeg_frames;
using brivon::testing::ffprobe_clip;
using brivon::testing::RecordedEvents;
using brivon::testing::TempDir;

constexpr int kW = 64;
constexpr int kH = 48;

// Frame i carries its number in four grey bands, three bits each, so the
// frames of an output can be traced back to their source frames.
BgraImage index_picture(int i) {
    BgraImage image = solid_picture(kW, kH, 0, 0, 0);
    for (int y = 0; y < kH; ++y) {
        const int band = y * 4 / kH;
        const auto level = static_cast<std::uint8_t>(((i >> (3 * band)) & 7) * 32 + 16);
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * kW + x) * 4];
            p[0] = p[1] = p[2] = level;
        }
    }
    return image;
}

int picture_index(const brivon::testing::DecodedFrame& frame) {
    int index = 0;
    for (int band = 0; band < 4; ++band) {
        const int y = band * frame.height / 4 + frame.height / 8;
        const int level = frame.pixel(frame.width / 2, y)[1];
        index |= std::clamp(static_cast<int>(std::lround((level - 16) / 32.0)), 0, 7) << (3 * band);
    }
    return index;
}

std::vector<int> output_indexes(const std::filesystem::path& clip) {
    std::vector<int> out;
    for (const auto& frame : ffmpeg_frames(clip)) out.push_back(picture_index(frame));
    return out;
}

std::vector<int> arithmetic(int from, int step, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(from + step * i);
    return out;
}

// A clip of our encoder whose frames carry the numbers first, first + 1, ...
std::filesystem::path index_clip(const std::filesystem::path& path, int frames, int first = 0) {
    EXPECT_TRUE(encoder_clip(path, frames, [first](int i) { return index_picture(first + i); }));
    return path;
}

// The same frames re-encoded by the ffmpeg command with a key frame every
// `gop` frames (and B-frames between them).
std::filesystem::path gop_clip(const TempDir& dir, const std::string& name, int frames, int first, int gop,
                               std::vector<std::string> extra = {}) {
    const auto source = index_clip(dir.path() / ("source-" + name), frames, first);
    const auto out = dir.path() / name;
    std::vector<std::string> args = {
        "-c:v", "libx264", "-g",  std::to_string(gop), "-keyint_min", std::to_string(gop), "-sc_threshold",
        "0",    "-b:v",    "300k"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_TRUE(ffmpeg_transcode(source, out, args));
    return out;
}

// An output as ffprobe sees it: H.264 at 15 frames per second, every
// frame a key frame, with the given frame count.
void expect_lapse_clip(const std::filesystem::path& clip, int frames, int width = kW, int height = kH) {
    const auto probed = ffprobe_clip(clip);
    ASSERT_TRUE(probed) << clip;
    EXPECT_EQ(probed->codec, "h264");
    EXPECT_EQ(probed->width, width);
    EXPECT_EQ(probed->height, height);
    EXPECT_NEAR(probed->frame_rate, 15, 0.01);
    EXPECT_EQ(probed->frames, frames);
    EXPECT_EQ(probed->key_frames, frames);
    EXPECT_NEAR(probed->duration_seconds, frames / 15.0, 0.01);
}

// The "lapse" events: done never passes total, never goes back within one
// road, and the last one is complete.
void expect_progress_rules(RecordedEvents& events, std::uint64_t last_total, std::uint64_t frames) {
    const auto all = events.events();
    ASSERT_FALSE(all.empty());
    for (const auto& e : all) {
        ASSERT_EQ(e.name, "recorder-progress");
        EXPECT_EQ(e.payload["phase"], "lapse");
        EXPECT_LE(e.payload["done"].get<std::uint64_t>(), e.payload["total"].get<std::uint64_t>());
    }
    const auto& last = all.back().payload;
    EXPECT_EQ(last["done"], last_total);
    EXPECT_EQ(last["total"], last_total);
    EXPECT_EQ(last["outputSeconds"], frames / 15);
}

struct Build {
    bool ok = false;
    std::uint64_t frames = 0;
    std::string errors;  // what the build wrote to standard error
};

Build build(const std::vector<std::filesystem::path>& clips, const std::filesystem::path& output,
            RecordedEvents* events = nullptr, const LapseLimits& limits = {}) {
    LapseProgress progress{events, 12345};
    ::testing::internal::CaptureStderr();
    const bool ok = build_lapse(clips, output, progress, limits);
    return {ok, progress.frames_written, ::testing::internal::GetCapturedStderr()};
}

std::vector<int> packet_sizes(const std::filesystem::path& clip) {
    std::vector<int> out;
    const Json info = ffprobe(clip);
    for (const auto& packet : info["packets"]) out.push_back(std::stoi(packet["size"].get<std::string>()));
    return out;
}

// Our clips' frames last 666,666 units each, so 300 frames last 19.99998 s:
// N = floor(29.9999) = 29, step ceil(300 / 29) = 11, and 28 targets in the
// middle of each step, the last one held at the final frame.
std::vector<int> remux_frames_of_300(int every = 1) {
    std::vector<int> out;
    for (int k = 0; k < 27; k += every) out.push_back(5 + 11 * k);
    if (every == 1) out.push_back(299);
    return out;
}

TEST(LapseBuilder, RemuxCopiesTheChosenFramesOfOneAllKeyFrameClip) {
    TempDir dir;
    const auto clip = index_clip(dir.path() / "1000.mp4", 300);
    const auto out = dir.path() / "lapse.mp4";
    RecordedEvents events;
    const Build b = build({clip}, out, &events);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.frames, 28u);
    EXPECT_EQ(b.errors, "");
    expect_lapse_clip(out, 28);
    const auto expected = remux_frames_of_300();
    EXPECT_EQ(output_indexes(out), expected);

    // The compressed frames are the clip's own (their sizes match).
    const auto source = packet_sizes(clip);
    std::vector<int> chosen;
    ASSERT_EQ(source.size(), 300u);
    for (int i : expected) chosen.push_back(source[static_cast<std::size_t>(i)]);
    EXPECT_EQ(packet_sizes(out), chosen);

    expect_progress_rules(events, 28, 28);
    const auto all = events.events();
    EXPECT_EQ(all.front().payload["done"], 0);
    EXPECT_EQ(all.front().payload["total"], 28);
    EXPECT_EQ(all.size(), 29u);
}

TEST(LapseBuilder, RemuxRetriesWithEverySecondFrameWhenTooLarge) {
    TempDir dir;
    const auto clip = index_clip(dir.path() / "1000.mp4", 300);
    const auto first = dir.path() / "first.mp4";
    ASSERT_TRUE(build({clip}, first).ok);
    const auto full_size = std::filesystem::file_size(first);
    std::uint64_t payload = 0;
    for (int size : packet_sizes(first)) payload += static_cast<std::uint64_t>(size);

    const struct {
        const char* what;
        LapseLimits limits;
    } cases[] = {
        {"payload", {payload - 1, 83'886'080}},
        {"output size", {82'837'504, full_size - 1}},
    };
    for (const auto& c : cases) {
        const auto out = dir.path() / "lapse.mp4";
        const Build b = build({clip}, out, nullptr, c.limits);
        ASSERT_TRUE(b.ok) << c.what;
        EXPECT_EQ(b.errors, "") << c.what;
        EXPECT_EQ(b.frames, 14u) << c.what;
        expect_lapse_clip(out, 14);
        EXPECT_EQ(output_indexes(out), remux_frames_of_300(2)) << c.what;
    }
}

TEST(LapseBuilder, RemuxGivesWayToTheEncoder) {
    TempDir dir;
    const auto small = index_clip(dir.path() / "small.mp4", 20);
    const auto wide = dir.path() / "wide.mp4";
    ASSERT_TRUE(encoder_clip(wide, 4, [](int i) { return test_picture(3842, 8, i); }));
    const auto mpeg4 = dir.path() / "mpeg4.mp4";
    ASSERT_TRUE(ffmpeg_transcode(index_clip(dir.path() / "source.mp4", 300), mpeg4,
                                 {"-c:v", "mpeg4", "-g", "30", "-sc_threshold", "1000000000", "-q:v", "2"}));
    const struct {
        const char* what;
        std::filesystem::path clip;
        LapseLimits limits;
        std::string errors;
        int frames, width, height;
        std::vector<int> indexes;
    } cases[] = {
        // Too large at every step down to two frames: the encoder writes
        // the ten chosen frames and pads to 15.
        {"too large",
         small,
         {1, 83'886'080},
         "Process remux unavailable (the frames exceed the size limit); using the encoder\n",
         15,
         kW,
         kH,
         {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 19, 19, 19, 19, 19}},
        {"too wide",
         wide,
         {},
         "Remux needs scaling: 3842x8\nProcess remux unavailable (the frames need scaling); using the encoder\n",
         4,
         3842,
         8,
         {}},
        // Key frames every 2 s of a 20 s clip: the seek road takes those.
        {"not H.264",
         mpeg4,
         {},
         "Process remux unavailable (the clip is not H.264); using the encoder\n",
         15,
         kW,
         kH,
         {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 270, 270, 270, 270, 270}},
    };
    for (const auto& c : cases) {
        const auto out = dir.path() / "lapse.mp4";
        const Build b = build({c.clip}, out, nullptr, c.limits);
        ASSERT_TRUE(b.ok) << c.what;
        EXPECT_EQ(b.errors, c.errors) << c.what;
        EXPECT_EQ(b.frames, static_cast<std::uint64_t>(c.frames)) << c.what;
        expect_lapse_clip(out, c.frames, c.width, c.height);
        if (!c.indexes.empty()) {
            EXPECT_EQ(output_indexes(out), c.indexes) << c.what;
        }
    }
}

// Three of our 300-frame clips (frames numbered 0-299, 300-599, 600-899)
// last 59.99994 s: N = 89, step ceil(900 / 89) = 11, so each clip gives
// the same 28 targets as one clip of 300 does.
std::vector<int> remux_frames_of_three(int every = 1) {
    std::vector<int> all;
    for (int first : {0, 300, 600}) {
        for (int i : remux_frames_of_300()) all.push_back(first + i);
    }
    std::vector<int> out;
    for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(every)) out.push_back(all[i]);
    return out;
}

// The MD5 of every decoded picture, as the ffmpeg command computes it.
std::vector<std::string> frame_hashes(const std::filesystem::path& clip) {
    const auto result =
        brivon::testing::run({"/usr/bin/ffmpeg", "-v", "error", "-i", clip.string(), "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

std::vector<std::filesystem::path> three_index_clips(const TempDir& dir) {
    return {index_clip(dir.path() / "1000.mp4", 300, 0), index_clip(dir.path() / "2000.mp4", 300, 300),
            index_clip(dir.path() / "3000.mp4", 300, 600)};
}

TEST(LapseBuilder, RemuxCopiesTheChosenFramesOfSeveralAllKeyFrameClips) {
    TempDir dir;
    const auto clips = three_index_clips(dir);
    const auto out = dir.path() / "lapse.mp4";
    RecordedEvents events;
    const Build b = build(clips, out, &events);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.errors, "");
    EXPECT_EQ(b.frames, 84u);
    expect_lapse_clip(out, 84);
    const auto expected = remux_frames_of_three();
    EXPECT_EQ(output_indexes(out), expected);
    expect_progress_rules(events, 84, 84);
    EXPECT_EQ(events.events().size(), 85u);

    // Nothing was encoded again: every output frame decodes to exactly the
    // picture (the same YUV bytes) its source frame decodes to.
    std::vector<std::string> sources;
    for (const auto& clip : clips) {
        const auto hashes = frame_hashes(clip);
        ASSERT_EQ(hashes.size(), 300u);
        sources.insert(sources.end(), hashes.begin(), hashes.end());
    }
    const auto output = frame_hashes(out);
    ASSERT_EQ(output.size(), expected.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        EXPECT_EQ(output[i], sources[static_cast<std::size_t>(expected[i])]) << "frame " << i;
    }

    // Too large: every second chosen frame, counted across the clips.
    std::uint64_t payload = 0;
    for (int size : packet_sizes(out)) payload += static_cast<std::uint64_t>(size);
    const Build thinned = build(clips, out, nullptr, {payload - 1, 83'886'080});
    ASSERT_TRUE(thinned.ok);
    EXPECT_EQ(thinned.errors, "");
    expect_lapse_clip(out, 42);
    EXPECT_EQ(output_indexes(out), remux_frames_of_three(2));
}

TEST(LapseBuilder, SeveralClipsThatCannotShareOneStreamAreEncoded) {
    TempDir dir;
    const auto clips = three_index_clips(dir);
    const auto other_size = dir.path() / "other-size.mp4";
    ASSERT_TRUE(encoder_clip(other_size, 300, [](int i) { return test_picture(kW + 16, kH, i); }));
    // Every frame a key frame too, but other x264 settings (no CABAC, other
    // rate): other parameter sets.
    const auto other_sets = dir.path() / "other-sets.mp4";
    ASSERT_TRUE(ffmpeg_transcode(index_clip(dir.path() / "source.mp4", 300, 300), other_sets,
                                 {"-c:v", "libx264", "-preset", "ultrafast", "-g", "1", "-b:v", "200k"}));
    const auto other_probe = probe_mp4(other_sets);
    ASSERT_TRUE(other_probe);
    ASSERT_TRUE(other_probe->all_key_frames);
    // Our clip with frame 150 no longer flagged as a key frame.
    const auto unflagged = dir.path() / "unflagged.mp4";
    ASSERT_TRUE(copy_clip_unflagging(clips[1], unflagged, 150));
    const auto unflagged_probe = probe_mp4(unflagged);
    ASSERT_TRUE(unflagged_probe);
    ASSERT_FALSE(unflagged_probe->all_key_frames);
    ASSERT_EQ(unflagged_probe->key_frame_seconds.size(), 299u);

    const struct {
        const char* what;
        std::filesystem::path second;
        std::string errors;
        bool same_frames;  // the encoder takes the frames the remux would have
    } cases[] = {
        {"two sizes", other_size, "Process remux unavailable (the clips differ in frame size); using the encoder\n",
         false},
        {"other parameter sets", other_sets,
         "Process remux unavailable (the clips differ in parameter sets); using the encoder\n", true},
        // Planned as a clip with key frames: targets snap to the nearest
        // key-frame times, and the seek road takes them.
        {"a frame without its key flag", unflagged, "", false},
    };
    for (const auto& c : cases) {
        const auto out = dir.path() / "lapse.mp4";
        const Build b = build({clips[0], c.second, clips[2]}, out);
        ASSERT_TRUE(b.ok) << c.what;
        EXPECT_EQ(b.errors, c.errors) << c.what;
        EXPECT_EQ(b.frames, 84u) << c.what;
        expect_lapse_clip(out, 84, kW, kH);
        // Encoded again at the time-lapse rate: the remux would have kept
        // the clips' own packets.
        EXPECT_EQ(ffprobe_clip(out)->key_frames, 84) << c.what;
        const auto copied = packet_sizes(clips[0]);
        const auto written = packet_sizes(out);
        EXPECT_NE(written[0], copied[5]) << c.what;
        if (c.same_frames) {
            EXPECT_EQ(output_indexes(out), remux_frames_of_three()) << c.what;
        }
    }
}

TEST(LapseBuilder, SeekTakesTheKeyFramesOfSeveralClips) {
    TempDir dir;
    // Two 20 s clips with a key frame every 2 s: N = 60, step 10, 30 targets
    // per clip snapped to the 10 key frames.
    const auto a = gop_clip(dir, "1000.mp4", 300, 0, 30);
    const auto b = gop_clip(dir, "2000.mp4", 300, 300, 30);
    const auto probe = probe_mp4(a);
    ASSERT_TRUE(probe);
    ASSERT_FALSE(probe->all_key_frames);
    ASSERT_EQ(probe->key_frame_seconds.size(), 10u);

    const auto out = dir.path() / "lapse.mp4";
    RecordedEvents events;
    const Build built = build({a, b}, out, &events);
    ASSERT_TRUE(built.ok);
    EXPECT_EQ(built.errors, "");
    EXPECT_EQ(built.frames, 20u);
    expect_lapse_clip(out, 20);
    EXPECT_EQ(output_indexes(out), arithmetic(0, 30, 20));
    // Planned work is the clips' 600 source frames.
    expect_progress_rules(events, 600, 20);
    EXPECT_EQ(events.events().front().payload["total"], 600);
}

TEST(LapseBuilder, SequentialWhenKeyFramesAreFewOrUnknown) {
    TempDir dir;
    const auto few = gop_clip(dir, "few.mp4", 150, 0, 1000);
    // Fragments keep their samples out of the index the probe reads.
    const auto fragmented =
        gop_clip(dir, "fragmented.mp4", 150, 0, 30, {"-movflags", "frag_keyframe+empty_moov+default_base_moof"});
    ASSERT_FALSE(probe_mp4(fragmented));
    for (const auto& clip : {few, fragmented}) {
        const auto out = dir.path() / "lapse.mp4";
        RecordedEvents events;
        const Build b = build({clip}, out, &events);
        ASSERT_TRUE(b.ok) << clip;
        EXPECT_EQ(b.errors, "") << clip;
        // 10 s at 15 fps: every tenth of the 150 frames.
        EXPECT_EQ(b.frames, 15u) << clip;
        expect_lapse_clip(out, 15);
        EXPECT_EQ(output_indexes(out), arithmetic(0, 10, 15)) << clip;
        expect_progress_rules(events, 150, 15);
    }
}

TEST(LapseBuilder, FourMissesInARowFallBackToSequentialDecoding) {
    TempDir dir;
    // The index says key frames at 0, 2, 4, ... s, but the pictures are
    // shown from 10 s on: no seek lands near a target.
    const auto late = gop_clip(dir, "late.mp4", 300, 0, 30, {"-output_ts_offset", "10"});
    const auto out = dir.path() / "lapse.mp4";
    const Build b = build({late}, out);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.errors,
              "Remux missed sync sample at 0s\nProcess remux unavailable (no key frame at 0s); using the encoder\n");
    // Sequential: every 11th of 300 frames (N = 29, see above); seeking
    // would have given the 10 key frames.
    EXPECT_EQ(b.frames, 28u);
    expect_lapse_clip(out, 28);
    EXPECT_EQ(output_indexes(out), arithmetic(0, 11, 28));
}

TEST(LapseBuilder, PadsAShortOutputWithItsLastFrame) {
    TempDir dir;
    // Three frames over 100 s: N = 150, but only 3 frames exist.
    const auto sparse = dir.path() / "sparse.mp4";
    ASSERT_TRUE(ffmpeg_transcode(index_clip(dir.path() / "source.mp4", 3, 7), sparse,
                                 {"-vf", "setpts=N*100/3/TB", "-fps_mode", "passthrough", "-c:v", "libx264"}));
    const auto probe = probe_clip(sparse);
    ASSERT_TRUE(probe);
    ASSERT_GT(probe->duration_seconds, 60);

    const auto out = dir.path() / "lapse.mp4";
    const Build b = build({sparse}, out);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.frames, 15u);
    expect_lapse_clip(out, 15);
    EXPECT_EQ(output_indexes(out), (std::vector<int>{7, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
}

TEST(LapseBuilder, LetterboxesClipsOfAnotherSize) {
    TempDir dir;
    const auto wide = dir.path() / "1000.mp4";
    ASSERT_TRUE(encoder_clip(wide, 15, [](int) { return solid_picture(kW, kH, 40, 40, 200); }));
    const auto square = dir.path() / "2000.mp4";
    ASSERT_TRUE(encoder_clip(square, 15, [](int) { return solid_picture(32, 32, 255, 255, 255); }));
    const auto out = dir.path() / "lapse.mp4";
    const Build b = build({wide, square}, out);
    ASSERT_TRUE(b.ok);
    // 2 s in all: N = 15, step 2, 8 frames from each clip.
    EXPECT_EQ(b.frames, 16u);
    expect_lapse_clip(out, 16);
    const auto frames = ffmpeg_frames(out);
    ASSERT_EQ(frames.size(), 16u);
    const auto& last = frames.back();
    // 32 x 32 scaled by 1.5 to 48 x 48, 8 columns of black either side.
    for (int x : {1, 6, 57, 62}) EXPECT_LT(last.pixel(x, 24)[1], 20) << x;
    for (int x : {10, 32, 53}) EXPECT_GT(last.pixel(x, 24)[1], 235) << x;
    EXPECT_GT(frames.front().pixel(2, 24)[0], 150);  // the first clip fills the frame
}

TEST(LapseBuilder, FailsWithoutAUsableClip) {
    TempDir dir;
    const auto text = dir.path() / "1000.mp4";
    write_bytes(text, "not a clip");
    const auto out = dir.path() / "lapse.mp4";
    for (const std::vector<std::filesystem::path>& clips :
         {std::vector<std::filesystem::path>{}, {text}, {dir.path() / "missing.mp4"}, {text, dir.path()}}) {
        RecordedEvents events;
        const Build b = build(clips, out, &events);
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.frames, 0u);
        EXPECT_EQ(b.errors, "");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
}  // namespace brivon::media
