#include "media/clip_probe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <random>

#include "media/encoder.hpp"
#include "media/frame_reader.hpp"
#include "media_files.hpp"
#include "support/temp_dir.hpp"

namespace brivon::media {
namespace {

using namespace brivon::media::testing;
using brivon::testing::TempDir;

ClipProbe probe_of(double duration, double frame_rate, std::vector<double> keys = {}, bool all_key_frames = true) {
    return ClipProbe{std::move(keys), duration, frame_rate, all_key_frames};
}

void expect_probe(const std::optional<ClipProbe>& actual, const std::optional<ClipProbe>& expected,
                  const std::string& what) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (!expected) return;
    EXPECT_DOUBLE_EQ(actual->duration_seconds, expected->duration_seconds) << what;
    EXPECT_DOUBLE_EQ(actual->frame_rate, expected->frame_rate) << what;
    EXPECT_EQ(actual->all_key_frames, expected->all_key_frames) << what;
    ASSERT_EQ(actual->key_frame_seconds.size(), expected->key_frame_seconds.size()) << what;
    for (std::size_t i = 0; i < expected->key_frame_seconds.size(); ++i) {
        EXPECT_DOUBLE_EQ(actual->key_frame_seconds[i], expected->key_frame_seconds[i]) << what << " key " << i;
    }
}

std::string movie(std::initializer_list<std::string> traks) {
    std::string children = box("mvhd", std::string(100, '\0'));
    for (const auto& t : traks) children += t;
    return box("moov", children);
}

// An stts box with `count` entries of one sample each.
std::string stts_of_size(std::uint32_t count) {
    std::string payload = be32(0) + be32(count);
    payload.reserve(8 + std::size_t{count} * 8);
    const std::string entry = be32(1) + be32(1000);
    for (std::uint32_t i = 0; i < count; ++i) payload += entry;
    return box("stts", payload);
}

TEST(ProbeMp4, HandBuiltFiles) {
    const std::string stts_90 = stts({{90, 1000}});
    const std::string ok_track = video_trak(30'000, 90'000, stts_90);
    const std::string padding_8mib(kMaxTableBoxPayload, '\0');
    const std::uint32_t u32_max = 0xFFFFFFFF;
    const struct {
        const char* what;
        std::string bytes;
        std::optional<ClipProbe> expected;
    } cases[] = {
        {"plain track, no stss", ftyp() + movie({ok_track}), probe_of(3, 30)},
        {"mdhd duration 0 takes the stts sum", ftyp() + movie({video_trak(15'000, 0, stts({{300, 1000}}))}),
         probe_of(20, 15)},
        {"mdhd duration 0 with an empty stts", ftyp() + movie({video_trak(15'000, 0, stts({}))}), std::nullopt},
        {"stss 1, 31, 61", ftyp() + movie({video_trak(30'000, 90'000, stts_90 + stss({1, 31, 61}))}),
         probe_of(3, 30, {0, 1, 2}, false)},
        {"stss walks several stts entries",
         ftyp() + movie({video_trak(600, 0, stts({{10, 20}, {5, 40}, {10, 60}}) + stss({1, 11, 13, 16, 25}))}),
         probe_of(1000.0 / 600, 15, {0, 200.0 / 600, 280.0 / 600, 400.0 / 600, 940.0 / 600}, false)},
        {"stss skips 0, numbers going back and stops past the last sample",
         ftyp() + movie({video_trak(30'000, 90'000, stts_90 + stss({0, 31, 31, 2, 61, 91, 61}))}),
         probe_of(3, 30, {1, 2}, false)},
        {"empty stss: no key frames known", ftyp() + movie({video_trak(30'000, 90'000, stts_90 + stss({}))}),
         probe_of(3, 30, {}, false)},
        {"stss with 500,001 entries makes the track unusable",
         ftyp() + movie({video_trak(30'000, 90'000, stts_90 + box("stss", be32(0) + be32(500'001)))}), std::nullopt},
        {"stss above 8 MiB is still noticed",
         ftyp() +
             movie({video_trak(30'000, 90'000, stts_90 + box("stss", be32(0) + be32(1) + be32(1) + padding_8mib))}),
         std::nullopt},
        {"stts payload above 8 MiB",
         ftyp() +
             movie({video_trak(30'000, 90'000, box("stts", be32(0) + be32(1) + be32(90) + be32(1000) + padding_8mib))}),
         std::nullopt},
        {"stts shorter than its count",
         ftyp() + movie({video_trak(30'000, 90'000, box("stts", be32(0) + be32(2) + be32(90) + be32(1000)))}),
         std::nullopt},
        {"stts with 1,000,001 entries", ftyp() + movie({video_trak(30'000, 90'000, stts_of_size(1'000'001))}),
         std::nullopt},
        {"stts with 1,000,000 entries", ftyp() + movie({video_trak(1'000, 0, stts_of_size(1'000'000))}),
         probe_of(1'000'000, 1)},
        {"mdhd version 1", ftyp() + movie({trak(hdlr("vide"), mdhd_v1(1000, std::uint64_t{1} << 33), stts_90)}),
         probe_of(8'589'934.592, 90 / 8'589'934.592)},
        {"time scale 0", ftyp() + movie({video_trak(0, 90'000, stts_90)}), std::nullopt},
        {"no duration anywhere: samples at 15 per second", ftyp() + movie({video_trak(1'000, 0, stts({{30, 0}}))}),
         probe_of(2, 15)},
        {"no duration and a product that overflows",
         ftyp() + movie({video_trak(u32_max, 0, stts({{u32_max, 0}, {u32_max, 0}}))}),
         probe_of(1'229'782'938'247'303'441.0 / u32_max, (2.0 * u32_max) / (1'229'782'938'247'303'441.0 / u32_max))},
        {"short clip keeps 15 per second", ftyp() + movie({video_trak(1000, 40, stts({{1, 40}}))}), probe_of(0.04, 15)},
        {"sound track only", ftyp() + movie({trak(hdlr("soun"), mdhd_v0(48'000, 48'000), stts({{47, 1024}}))}),
         std::nullopt},
        {"hdlr too short",
         ftyp() + movie({trak(box("hdlr", be32(0) + be32(0) + "vid"), mdhd_v0(30'000, 90'000), stts_90)}),
         std::nullopt},
        {"hdlr above 64 bytes",
         ftyp() + movie({trak(box("hdlr", be32(0) + be32(0) + "vide" + std::string(53, 'n')), mdhd_v0(30'000, 90'000),
                              stts_90)}),
         std::nullopt},
        {"mdhd version 0 too short",
         ftyp() +
             movie({trak(hdlr("vide"), box("mdhd", be32(0) + be32(0) + be32(0) + be32(30'000) + "\0\0\0"), stts_90)}),
         std::nullopt},
        {"mdhd of an unknown version",
         ftyp() + movie({trak(hdlr("vide"), box("mdhd", be32(2 << 24) + std::string(28, '\1')), stts_90)}),
         std::nullopt},
        {"stts outside stbl does not count",
         ftyp() + movie({box("trak", box("mdia", mdhd_v0(30'000, 90'000) + hdlr("vide") + box("minf", stts_90)))}),
         std::nullopt},
        {"the last usable video track wins",
         ftyp() + movie({video_trak(1000, 10'000, stts({{10, 1000}})), video_trak(1000, 20'000, stts({{40, 500}})),
                         trak(hdlr("soun"), mdhd_v0(1000, 5000), stts({{5, 1000}})), video_trak(0, 1, stts({}))}),
         probe_of(20, 2)},
        {"the last moov wins", ftyp() + movie({ok_track}) + movie({video_trak(1000, 5000, stts({{5, 1000}}))}),
         probe_of(5, 1)},
        {"a later moov without a usable track gives nothing", ftyp() + movie({ok_track}) + movie({}), std::nullopt},
        {"64-bit box sizes",
         ftyp() + large_box("moov", large_box("trak", box("mdia", mdhd_v0(30'000, 90'000) + hdlr("vide") +
                                                                      box("minf", large_box("stbl", stts_90))))),
         probe_of(3, 30)},
        {"a size-0 moov runs to the end of the file", ftyp() + be32(0) + "moov" + ok_track, probe_of(3, 30)},
        {"a size-0 box inside runs to the end of its parent",
         ftyp() + box("moov", be32(0) + "trak" + ok_track.substr(8)), probe_of(3, 30)},
        {"a moov claiming more bytes than remain", ftyp() + movie({ok_track}).substr(0, 200), std::nullopt},
        {"a 64-bit size below 16 stops the walk", ftyp() + be32(1) + "free" + be64(8) + movie({ok_track}),
         std::nullopt},
        {"a size below 8 stops the walk", ftyp() + be32(4) + "free" + movie({ok_track}), std::nullopt},
        {"a huge 64-bit size stops the walk", ftyp() + be32(1) + "free" + be64(~std::uint64_t{0}) + movie({ok_track}),
         std::nullopt},
        {"moov before a damaged tail still counts", ftyp() + movie({ok_track}) + be32(3) + "junk", probe_of(3, 30)},
        {"no moov", ftyp() + box("mdat", std::string(100, 'x')), std::nullopt},
        {"empty file", "", std::nullopt},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const auto path = dir.path() / "case.mp4";
        write_bytes(path, c.bytes);
        expect_probe(probe_mp4(path), c.expected, c.what);
    }
}

struct FfmpegCase {
    const char* name;
    std::string source;
    std::vector<std::string> args;
    double duration, frame_rate;
    std::vector<double> keys;  // empty: every frame a key frame
};

// Test names and failures show the case's name, not its bytes.
void PrintTo(const FfmpegCase& c, std::ostream* out) { *out << c.name; }

class ProbeFfmpegClip : public ::testing::TestWithParam<FfmpegCase> {};

// Each case makes its clip with the ffmpeg command and checks the probe
// against what was asked for, and the duration against ffprobe.
TEST_P(ProbeFfmpegClip, MatchesWhatWasWritten) {
    const FfmpegCase& c = GetParam();
    TempDir dir;
    const auto path = dir.path() / "ffmpeg.mp4";
    ASSERT_TRUE(ffmpeg_clip(path, c.source, c.args));
    const auto probe = probe_mp4(path);
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->duration_seconds, c.duration, 1e-9);
    EXPECT_NEAR(probe->frame_rate, c.frame_rate, 1e-6);
    EXPECT_EQ(probe->all_key_frames, c.keys.empty());
    ASSERT_EQ(probe->key_frame_seconds.size(), c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) EXPECT_NEAR(probe->key_frame_seconds[i], c.keys[i], 1e-9) << i;

    const Json info = ffprobe(path);
    ASSERT_FALSE(info.is_null());
    EXPECT_NEAR(std::stod(info["streams"][0]["duration"].get<std::string>()), probe->duration_seconds, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ProbeFfmpegClip,
    ::testing::Values(
        FfmpegCase{"Gop30",
                   "testsrc=size=64x48:rate=30",
                   {"-frames:v", "90", "-c:v", "libx264", "-g", "30", "-bf", "0"},
                   3,
                   30,
                   {0, 1, 2}},
        FfmpegCase{"Gop30WithBFrames",
                   "testsrc=size=64x48:rate=30",
                   {"-frames:v", "90", "-c:v", "libx264", "-g", "30", "-bf", "2", "-sc_threshold", "0"},
                   3,
                   30,
                   {0, 1, 2}},
        FfmpegCase{"TimeScale90000At24",
                   "testsrc=size=64x48:rate=24",
                   {"-frames:v", "48", "-c:v", "libx264", "-g", "12", "-bf", "0", "-video_track_timescale", "90000"},
                   2,
                   24,
                   {0, 0.5, 1, 1.5}},
        FfmpegCase{"NtscRate",
                   "testsrc=size=64x48:rate=30000/1001",
                   {"-frames:v", "60", "-c:v", "libx264", "-g", "30", "-bf", "0"},
                   60 * 1001 / 30000.0,
                   30000 / 1001.0,
                   {0, 30 * 1001 / 30000.0}},
        FfmpegCase{"IndexAtTheStart",
                   "testsrc=size=64x48:rate=15",
                   {"-frames:v", "30", "-c:v", "libx264", "-g", "15", "-bf", "0", "-movflags", "+faststart"},
                   2,
                   15,
                   {0, 1}},
        FfmpegCase{"Mpeg4AllKeyFrames",
                   "testsrc=size=64x48:rate=15",
                   {"-frames:v", "15", "-c:v", "mpeg4", "-g", "1"},
                   1,
                   15,
                   {}}),
    [](const ::testing::TestParamInfo<FfmpegCase>& info) { return std::string(info.param.name); });

TEST(ProbeWithReader, AnswersDurationAndRateWithoutKeyFrames) {
    TempDir dir;
    const auto path = dir.path() / "clip.mp4";
    ASSERT_TRUE(ffmpeg_clip(path, "testsrc=size=64x48:rate=30", {"-frames:v", "45", "-c:v", "libx264", "-g", "30"}));
    const auto probe = probe_with_reader(path);
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->duration_seconds, 1.5, 1e-3);
    EXPECT_NEAR(probe->frame_rate, 30, 1e-6);
    EXPECT_FALSE(probe->all_key_frames);
    EXPECT_TRUE(probe->key_frame_seconds.empty());
}

// Appends `extra` zero bytes to the payload of the box at `path` (32-bit
// sizes only) and grows every box around it to match.
std::string grow_box(std::string bytes, const std::vector<std::string>& path, std::size_t extra) {
    std::size_t start = 0, end = bytes.size();
    std::vector<std::size_t> offsets;
    for (const auto& type : path) {
        std::size_t at = start;
        while (at + 8 <= end && bytes.compare(at + 4, 4, type) != 0) {
            at += static_cast<std::uint8_t>(bytes[at]) << 24 | static_cast<std::uint8_t>(bytes[at + 1]) << 16 |
                  static_cast<std::uint8_t>(bytes[at + 2]) << 8 | static_cast<std::uint8_t>(bytes[at + 3]);
        }
        if (at + 8 > end) return {};
        offsets.push_back(at);
        const std::uint32_t size =
            static_cast<std::uint8_t>(bytes[at]) << 24 | static_cast<std::uint8_t>(bytes[at + 1]) << 16 |
            static_cast<std::uint8_t>(bytes[at + 2]) << 8 | static_cast<std::uint8_t>(bytes[at + 3]);
        start = at + 8;
        end = at + size;
    }
    bytes.insert(end, extra, '\0');
    for (const std::size_t at : offsets) {
        const std::uint32_t size =
            static_cast<std::uint8_t>(bytes[at]) << 24 | static_cast<std::uint8_t>(bytes[at + 1]) << 16 |
            static_cast<std::uint8_t>(bytes[at + 2]) << 8 | static_cast<std::uint8_t>(bytes[at + 3]);
        bytes.replace(at, 4, be32(static_cast<std::uint32_t>(size + extra)));
    }
    return bytes;
}

TEST(ProbeClip, FallsBackToTheReaderOnlyWhenTheBoxReaderFails) {
    TempDir dir;
    const auto clip = dir.path() / "clip.mp4";
    ASSERT_TRUE(ffmpeg_clip(clip, "testsrc=size=64x48:rate=30",
                            {"-frames:v", "60", "-c:v", "libx264", "-g", "30", "-bf", "0"}));
    const auto from_boxes = probe_clip(clip);
    ASSERT_TRUE(from_boxes);
    EXPECT_EQ(from_boxes->key_frame_seconds, (std::vector<double>{0, 1}));

    // The same clip with its sync-sample table padded beyond 8 MiB: the box
    // reader refuses the track, the demuxer skips the padding and plays it.
    const std::string padded = grow_box(brivon::testing::read_file(clip),
                                        {"moov", "trak", "mdia", "minf", "stbl", "stss"}, kMaxTableBoxPayload);
    ASSERT_FALSE(padded.empty());
    const auto fallback = dir.path() / "padded.mp4";
    write_bytes(fallback, padded);
    EXPECT_FALSE(probe_mp4(fallback));
    const auto probe = probe_clip(fallback);
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->duration_seconds, 2, 1e-3);
    EXPECT_NEAR(probe->frame_rate, 30, 1e-6);
    EXPECT_FALSE(probe->all_key_frames);
    EXPECT_TRUE(probe->key_frame_seconds.empty());

    // A Matroska file is no MP4: nothing from either path.
    const auto mkv = dir.path() / "clip.mkv";
    ASSERT_TRUE(ffmpeg_clip(mkv, "testsrc=size=64x48:rate=15", {"-frames:v", "15", "-c:v", "libx264"}));
    EXPECT_FALSE(probe_clip(mkv));
    EXPECT_FALSE(is_mp4_file(mkv));
}

TEST(ProbeClip, TruncatedAndDamagedFilesNeverCrash) {
    TempDir dir;
    const auto clip = dir.path() / "clip.mp4";
    {
        auto encoder = ClipEncoder::open(clip, 32, 32, 100'000);
        ASSERT_TRUE(encoder);
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(encoder->write_bgra(test_picture(32, 32, i).view(), i));
        ASSERT_TRUE(encoder->finalize());
    }
    const std::string bytes = brivon::testing::read_file(clip);
    const auto path = dir.path() / "damaged.mp4";
    const auto check = [&](const std::string& what) {
        for (const auto& probe : {probe_mp4(path), probe_clip(path)}) {
            if (probe) {
                EXPECT_TRUE(std::isfinite(probe->duration_seconds) && probe->duration_seconds > 0) << what;
                EXPECT_TRUE(std::isfinite(probe->frame_rate) && probe->frame_rate > 0) << what;
            }
        }
        if (auto reader = open_rgb32_reader(path)) {
            for (int i = 0; i < 20 && read_rgb32_frame(*reader); ++i) {
            }
        }
    };
    // Every cut through the index at the end (the box reader at each, the
    // demuxer at some), and some through the frames.
    const std::size_t moov = bytes.rfind("moov") - 4;
    for (std::size_t length = 0; length < bytes.size(); length += length < 64 || length >= moov ? 1 : 97) {
        write_bytes(path, bytes.substr(0, length));
        EXPECT_FALSE(probe_mp4(path)) << "cut at " << length;
        if (length % 29 == 0) check("cut at " + std::to_string(length));
    }
    // Random bytes overwritten anywhere.
    std::mt19937 random(42);
    for (int round = 0; round < 60; ++round) {
        std::string damaged = bytes;
        for (int i = 0; i < 4; ++i) damaged[random() % damaged.size()] = static_cast<char>(random());
        write_bytes(path, damaged);
        check("damage round " + std::to_string(round));
    }
}

TEST(IsMp4File, LooksAtBytesFourToSeven) {
    TempDir dir;
    const struct {
        const char* what;
        std::optional<std::string> bytes;
        bool expected;
    } cases[] = {
        {"ftyp box", ftyp(), true},
        {"exactly 12 bytes", be32(12) + "ftypisom", true},
        {"11 bytes", be32(12) + "ftypiso", false},
        {"empty", "", false},
        {"moov first", box("moov", std::string(20, '\0')), false},
        {"text", std::string("hello, this is not a video"), false},
        {"missing", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / "file.mp4";
        std::filesystem::remove(path);
        if (c.bytes) write_bytes(path, *c.bytes);
        EXPECT_EQ(is_mp4_file(path), c.expected) << c.what;
    }
    EXPECT_FALSE(is_mp4_file(dir.path()));
}

}  // namespace
}  // namespace brivon::media
