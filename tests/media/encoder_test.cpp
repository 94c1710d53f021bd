#include "media/encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/clip_probe.hpp"
#include "media/frame_reader.hpp"
#include "media/frame_size.hpp"
#include "media/nv12.hpp"
#include "media_files.hpp"
#include "support/temp_dir.hpp"
#include "synthetic_content.hpp"

namespace brivon::media {
namespace {

using namespace brivon::media::testing;
using brivon::testing::TempDir;

double rational(const std::string& text) {
    const auto slash = text.find('/');
    const double den = std::stod(text.substr(slash + 1));
    return den == 0 ? 0 : std::stod(text.substr(0, slash)) / den;
}

// Writes frames 0 .. count-1 of test_picture at the given size.
void write_clip(const std::filesystem::path& path, int width, int height, int count, std::int64_t bit_rate = 200'000) {
    auto encoder = ClipEncoder::open(path, width, height, bit_rate);
    ASSERT_TRUE(encoder) << encoder.error().text;
    for (int i = 0; i < count; ++i) {
        const BgraImage picture = test_picture(width, height, i);
        ASSERT_TRUE(encoder->write_bgra(picture.view(), i));
    }
    ASSERT_TRUE(encoder->finalize());
}

TEST(ClipEncoder, WritesAnH264Mp4ThatFfprobeReadsAsTheClip) {
    TempDir dir;
    const auto path = dir.path() / "1700000000000.mp4";
    // A 101 x 77 window under a 64-pixel limit.
    const FrameSize size = fit_size(101, 77, 64);
    ASSERT_EQ(size, (FrameSize{64, 48}));
    write_clip(path, size.width, size.height, 31);

    const Json info = ffprobe(path);
    ASSERT_FALSE(info.is_null());
    const Json& stream = info["streams"][0];
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["width"], 64);
    EXPECT_EQ(stream["height"], 48);
    EXPECT_EQ(stream["pix_fmt"], "yuv420p");
    EXPECT_EQ(stream["field_order"], "progressive");
    EXPECT_EQ(stream["sample_aspect_ratio"], "1:1");
    EXPECT_EQ(stream["color_space"], "smpte170m");
    EXPECT_EQ(stream["color_range"], "tv");
    EXPECT_EQ(stream["time_base"], "1/10000000");
    EXPECT_EQ(stream["nb_frames"], "31");
    EXPECT_NEAR(rational(stream["avg_frame_rate"]), 15.0, 0.001);
    EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), 31.0 / 15, 1.0 / 15);
    EXPECT_EQ(info["format"]["format_name"], "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(info["format"]["nb_streams"], 1);

    const Json& packets = info["packets"];
    ASSERT_EQ(packets.size(), 31u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i]["pts"], static_cast<std::int64_t>(i) * 666'666) << i;
        EXPECT_EQ(packets[i]["duration"], 666'666) << i;
        EXPECT_NE(packets[i]["flags"].get<std::string>().find('K'), std::string::npos) << "frame " << i;
    }
    // Two seconds less 2 microseconds.
    EXPECT_EQ(packets[30]["pts"], 19'999'980);

    const auto probe = probe_mp4(path);
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->all_key_frames);
    EXPECT_TRUE(probe->key_frame_seconds.empty());
    EXPECT_DOUBLE_EQ(probe->duration_seconds, 31 * 666'666 / 1e7);
    EXPECT_NEAR(probe->frame_rate, 15.0, 0.001);
    EXPECT_TRUE(is_mp4_file(path));
}

TEST(ClipEncoder, ColoursSurviveTheRoundTrip) {
    TempDir dir;
    const auto path = dir.path() / "colours.mp4";
    const struct {
        std::uint8_t b, g, r;
    } colours[] = {{255, 255, 255}, {0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {40, 120, 200}};
    {
        auto encoder = ClipEncoder::open(path, 32, 32, 400'000);
        ASSERT_TRUE(encoder);
        for (int i = 0; i < 6; ++i) {
            const auto& c = colours[i];
            ASSERT_TRUE(encoder->write_bgra(solid_picture(32, 32, c.b, c.g, c.r).view(), i));
        }
        ASSERT_TRUE(encoder->finalize());
    }
    auto reader = open_rgb32_reader(path);
    ASSERT_TRUE(reader);
    for (int i = 0; i < 6; ++i) {
        const auto frame = read_rgb32_frame(*reader);
        ASSERT_TRUE(frame) << i;
        const std::uint8_t* centre = &frame->image.pixels[(16 * 32 + 16) * 4];
        const auto& c = colours[i];
        // Limited-range 4:2:0 loses a little; a wrong colour matrix would
        // shift saturated colours by far more.
        EXPECT_NEAR(centre[0], c.b, 6) << "frame " << i;
        EXPECT_NEAR(centre[1], c.g, 6) << "frame " << i;
        EXPECT_NEAR(centre[2], c.r, 6) << "frame " << i;
    }
}

TEST(ClipEncoder, OpeningReplacesAnExistingFile) {
    TempDir dir;
    const auto path = dir.path() / "clip.mp4";
    write_bytes(path, std::string(100'000, 'x'));
    write_clip(path, 16, 16, 2);
    const Json info = ffprobe(path);
    ASSERT_FALSE(info.is_null());
    EXPECT_EQ(info["streams"][0]["nb_frames"], "2");
    EXPECT_LT(std::filesystem::file_size(path), 100'000u);
}

// x264 writes the settings it encoded with into the stream, as
// "options: name=value name=value ..."; this reads them from a clip's bytes.
std::string x264_settings_in(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t start = bytes.find("options: ");
    if (start == std::string::npos) return {};
    const std::size_t end = bytes.find('\0', start);
    return " " + bytes.substr(start, end == std::string::npos ? std::string::npos : end - start) + " ";
}

TEST(ClipEncoder, TheClipCarriesTheChosenX264Settings) {
    TempDir dir;
    EncoderTuning overridden;
    overridden.extra_options = "trellis=0:aq-mode=1";
    EncoderTuning film;
    film.tune = "film";
    const struct {
        const char* what;
        EncoderTuning tuning;
        std::vector<std::string> settings;
    } cases[] = {
        // Every frame a key frame, no adaptive quantisation, no
        // psycho-visual tuning, rate-distortion decisions with trellis.
        {"the defaults", {}, {"keyint=1", "bframes=0", "aq=0", "psy=0", "subme=7", "trellis=2", "rc=abr"}},
        {"extra options override them", overridden, {"keyint=1", "subme=7", "trellis=0", "aq=1:1.00"}},
        {"another tune", film, {"keyint=1", "psy=1", "deblock=1:-1:-1", "subme=7", "trellis=2"}},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / "settings.mp4";
        {
            auto encoder = ClipEncoder::open(path, 64, 48, 200'000, c.tuning);
            ASSERT_TRUE(encoder) << c.what;
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(encoder->write_bgra(test_picture(64, 48, i).view(), i));
            ASSERT_TRUE(encoder->finalize()) << c.what;
        }
        const std::string settings = x264_settings_in(path);
        ASSERT_FALSE(settings.empty()) << c.what;
        for (const std::string& setting : c.settings) {
            EXPECT_NE(settings.find(" " + setting + " "), std::string::npos)
                << c.what << ": " << setting << " in" << settings;
        }
    }
}

TEST(ClipEncoder, RefusesWhatItCannotOpen) {
    TempDir dir;
    const struct {
        const char* what;
        std::filesystem::path path;
        int width, height;
        std::int64_t bit_rate;
    } cases[] = {
        {"missing folder", dir.path() / "missing" / "clip.mp4", 16, 16, 200'000},
        {"a folder", dir.path(), 16, 16, 200'000},
        {"odd width", dir.path() / "a.mp4", 15, 16, 200'000},
        {"zero height", dir.path() / "b.mp4", 16, 0, 200'000},
        {"no bit rate", dir.path() / "c.mp4", 16, 16, 0},
    };
    for (const auto& c : cases) {
        const auto encoder = ClipEncoder::open(c.path, c.width, c.height, c.bit_rate);
        ASSERT_FALSE(encoder) << c.what;
        EXPECT_EQ(encoder.error().text, kClipNotCreated) << c.what;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

TEST(ClipEncoder, RefusedFramesLeaveTheClipIntact) {
    TempDir dir;
    const auto path = dir.path() / "clip.mp4";
    auto encoder = ClipEncoder::open(path, 16, 16, 200'000);
    ASSERT_TRUE(encoder);
    const BgraImage picture = test_picture(16, 16, 0);
    const BgraImage wrong_size = test_picture(18, 16, 0);
    std::vector<std::uint8_t> nv12(nv12_frame_bytes(16, 16));
    ASSERT_TRUE(bgra_to_nv12(picture.view(), nv12));

    ASSERT_TRUE(encoder->write_nv12(nv12, 0));
    ASSERT_TRUE(encoder->write_bgra(picture.view(), 1));
    const struct {
        const char* what;
        Result<void> result;
    } refused[] = {
        {"short NV12 frame", encoder->write_nv12(std::span(nv12).first(nv12.size() - 1), 2)},
        {"BGRA of another size", encoder->write_bgra(wrong_size.view(), 2)},
        {"index repeated", encoder->write_nv12(nv12, 1)},
        {"index going back", encoder->write_nv12(nv12, 0)},
        {"negative index", encoder->write_nv12(nv12, -5)},
    };
    for (const auto& r : refused) {
        ASSERT_FALSE(r.result) << r.what;
        EXPECT_EQ(r.result.error().text, kFrameNotWritten) << r.what;
    }
    ASSERT_TRUE(encoder->write_nv12(nv12, 2));
    EXPECT_EQ(encoder->frames_written(), 3);
    ASSERT_TRUE(encoder->finalize());

    // Released after finalize: everything else fails.
    EXPECT_EQ(encoder->write_nv12(nv12, 3).error().text, kFrameNotWritten);
    EXPECT_EQ(encoder->finalize().error().text, kClipNotCompleted);

    const Json info = ffprobe(path);
    ASSERT_FALSE(info.is_null());
    EXPECT_EQ(info["streams"][0]["nb_frames"], "3");
}

TEST(ClipEncoder, AClipWithoutFramesIsNotCompleted) {
    TempDir dir;
    auto encoder = ClipEncoder::open(dir.path() / "empty.mp4", 16, 16, 200'000);
    ASSERT_TRUE(encoder);
    const auto result = encoder->finalize();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, kClipNotCompleted);
}

TEST(ClipEncoder, AnUnfinishedClipStaysOnDiskWithoutAnIndex) {
    TempDir dir;
    const auto path = dir.path() / "unfinished.mp4";
    {
        auto encoder = ClipEncoder::open(path, 16, 16, 200'000);
        ASSERT_TRUE(encoder);
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(encoder->write_bgra(test_picture(16, 16, i).view(), i));
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    EXPECT_TRUE(is_mp4_file(path));
    EXPECT_FALSE(probe_mp4(path));
}

TEST(ClipEncoder, KeepsCloseToTheBitRate) {
    TempDir dir;
    const auto path = dir.path() / "rate.mp4";
    constexpr int kFrames = 45;
    constexpr std::int64_t kBitRate = 300'000;
    write_clip(path, 192, 108, kFrames, kBitRate);
    const double seconds = kFrames / 15.0;
    const double bits = static_cast<double>(std::filesystem::file_size(path)) * 8;
    EXPECT_GT(bits, 0.5 * kBitRate * seconds);
    EXPECT_LT(bits, 1.5 * kBitRate * seconds);
}

// The mean bit rate of a clip of each kind of window content at each quality
// preset's size and rate, measured from the packets ffprobe lists.
struct RateCase {
    const char* name;
    synthetic::SyntheticWindow::Kind kind;
    int width;
    int height;
    std::int64_t bit_rate;
};

std::ostream& operator<<(std::ostream& out, const RateCase& c) { return out << c.name; }

class ClipBitRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ClipBitRate, MeanRateIsWithinFivePercentOfThePresetRate) {
    const RateCase& c = GetParam();
    TempDir dir;
    const auto path = dir.path() / "rate.mp4";
    // Four seconds of clip: long enough for the rate control to settle, as
    // it has to early in every recording.
    constexpr int kFrames = 60;
    {
        synthetic::SyntheticWindow window(c.kind, 1920, 1080);
        auto encoder = ClipEncoder::open(path, c.width, c.height, c.bit_rate);
        ASSERT_TRUE(encoder) << encoder.error().text;
        for (int i = 0; i < kFrames; ++i) {
            const BgraImage picture = window.next_frame(c.width, c.height);
            ASSERT_TRUE(encoder->write_bgra(picture.view(), i));
        }
        ASSERT_TRUE(encoder->finalize());
    }
    const Json info = ffprobe(path);
    ASSERT_FALSE(info.is_null());
    ASSERT_EQ(info["packets"].size(), static_cast<std::size_t>(kFrames));
    double bytes = 0;
    for (const Json& packet : info["packets"]) bytes += std::stod(packet["size"].get<std::string>());
    const double seconds = std::stod(info["streams"][0]["duration"].get<std::string>());
    ASSERT_NEAR(seconds, kFrames / 15.0, 0.01);
    const double rate = bytes * 8 / seconds;
    EXPECT_NEAR(rate, static_cast<double>(c.bit_rate), 0.05 * static_cast<double>(c.bit_rate))
        << "mean " << rate / 1000 << " kbit/s for " << c.bit_rate / 1000;
}

using Kind = synthetic::SyntheticWindow::Kind;
INSTANTIATE_TEST_SUITE_P(ContentAndPreset, ClipBitRate,
                         ::testing::Values(RateCase{"painting_normal", Kind::kPainting, 1920, 1080, 1'200'000},
                                           RateCase{"painting_saver", Kind::kPainting, 960, 540, 700'000},
                                           RateCase{"text_normal", Kind::kText, 1920, 1080, 1'200'000},
                                           RateCase{"text_saver", Kind::kText, 960, 540, 700'000},
                                           RateCase{"interface_normal", Kind::kInterface, 1920, 1080, 1'200'000},
                                           RateCase{"interface_saver", Kind::kInterface, 960, 540, 700'000},
                                           // The rate bench/README.md recommends for a High preset.
                                           RateCase{"painting_high", Kind::kPainting, 1920, 1080, 5'000'000},
                                           RateCase{"interface_high", Kind::kInterface, 1920, 1080, 5'000'000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brivon::media
