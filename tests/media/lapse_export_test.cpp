// Exporting a time-lapse as a video to share: its length, size, form and
// end card, read back with ffprobe and the decoder, and cancelling.

#include "media/lapse_export.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "media/frame_reader.hpp"
#include "media_files.hpp"
#include "support/temp_dir.hpp"

namespace brivon::media {
namespace {

using brivon::testing::TempDir;
using testing::encoder_clip;
using testing::ffprobe;
using testing::solid_picture;

// Source frame i is one flat colour whose blue channel is 8 x i.
constexpr int kSourceFrames = 30;
std::filesystem::path make_source(const TempDir& dir) {
    const auto path = dir.path() / "timelapse-process.mp4";
    EXPECT_TRUE(encoder_clip(
        path, kSourceFrames, [](int i) { return solid_picture(320, 240, static_cast<std::uint8_t>(8 * i), 128, 64); },
        600'000));
    return path;
}

// The order of the file's top-level boxes, as four-letter names.
std::vector<std::string> top_level_boxes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> names;
    for (;;) {
        unsigned char head[8];
        if (!in.read(reinterpret_cast<char*>(head), 8)) break;
        std::uint64_t size = (std::uint64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        names.emplace_back(reinterpret_cast<char*>(head + 4), 4);
        if (size == 1) {
            unsigned char large[8];
            if (!in.read(reinterpret_cast<char*>(large), 8)) break;
            size = 0;
            for (unsigned char byte : large) size = (size << 8) | byte;
            in.seekg(static_cast<std::streamoff>(size - 16), std::ios::cur);
        } else {
            if (size < 8) break;
            in.seekg(static_cast<std::streamoff>(size - 8), std::ios::cur);
        }
    }
    return names;
}

EndCard card() { return EndCard{"Harbour at dusk", {"2 hours recorded", "3 sealed clips"}, std::string(64, 'a')}; }

TEST(LapseExport, EachLengthPlaysForItsSecondsAsH264HighWithTheIndexFirst) {
    TempDir dir;
    const auto source = make_source(dir);
    // chosen length (0: whole), end card, expected seconds
    const struct {
        std::uint32_t seconds;
        bool card;
        std::uint32_t expected;
    } cases[] = {
        {15, true, 15},
        {30, false, 30},
        {60, true, 60},
        // The whole 2 s source, and the card after it.
        {0, true, 4},
        {0, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds << " s, card " << c.card);
        ExportOptions options;
        options.seconds = c.seconds;
        if (c.card) options.end_card = card();
        const auto out = dir.path() / "export.mp4";
        std::uint64_t last_done = 0;
        std::uint64_t last_total = 0;
        const auto exported = export_lapse(source, out, options,
                                           {[&](std::uint64_t done, std::uint64_t total) {
                                                EXPECT_GE(done, last_done);
                                                last_done = done;
                                                last_total = total;
                                            },
                                            nullptr});
        ASSERT_TRUE(exported) << exported.error().text;
        EXPECT_EQ(exported->frames, c.expected * 15u);
        EXPECT_EQ(last_done, last_total);
        EXPECT_EQ(last_total, c.expected * 15u);

        const Json info = ffprobe(out);
        ASSERT_FALSE(info.is_null());
        const Json& stream = info["streams"][0];
        EXPECT_EQ(stream["codec_name"], "h264");
        EXPECT_EQ(stream["profile"], "High");
        EXPECT_EQ(stream["width"], 320);
        EXPECT_EQ(stream["height"], 240);
        EXPECT_EQ(stream["nb_frames"], std::to_string(c.expected * 15));
        // The chosen length within a frame.
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), c.expected, 1.0 / 15);
        // A key frame at least every two seconds, but not every frame.
        int keys = 0;
        int since_key = 0;
        int longest_run = 0;
        for (const Json& packet : info["packets"]) {
            const bool key = packet["flags"].get<std::string>().starts_with("K");
            keys += key;
            since_key = key ? 1 : since_key + 1;
            longest_run = std::max(longest_run, since_key);
        }
        EXPECT_LE(longest_run, 30);
        EXPECT_LT(keys, static_cast<int>(c.expected * 15 / 4));
        // Within the rate for its area (6 Mbit/s at 1080p, at least 1 Mbit/s)
        // and a half, plus the container.
        EXPECT_LT(std::filesystem::file_size(out), c.expected * 1'500'000 / 8 + 64 * 1024);

        const auto boxes = top_level_boxes(out);
        const auto moov = std::ranges::find(boxes, "moov");
        const auto mdat = std::ranges::find(boxes, "mdat");
        ASSERT_NE(moov, boxes.end());
        ASSERT_NE(mdat, boxes.end());
        EXPECT_LT(moov, mdat) << "the index comes first";
    }
}

// The colour of the middle pixel of each decoded frame, as its blue value.
std::vector<int> blues(const std::filesystem::path& path) {
    auto reader = open_rgb32_reader(path);
    EXPECT_TRUE(reader);
    std::vector<int> out;
    if (!reader) return out;
    while (auto frame = read_rgb32_frame(*reader)) {
        const auto& image = frame->image;
        out.push_back(image.pixels[(static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2) * 4]);
    }
    return out;
}

TEST(LapseExport, FramesAreSpreadOverTheLengthAndTheCardCloses) {
    TempDir dir;
    const auto source = make_source(dir);
    // 15 s of a 2 s source: each source frame shown 7 or 8 times, in order.
    ExportOptions options;
    options.seconds = 15;
    options.end_card = card();
    const auto out = dir.path() / "spread.mp4";
    ASSERT_TRUE(export_lapse(source, out, options));
    const auto seen = blues(out);
    ASSERT_EQ(seen.size(), 225u);
    const std::size_t body = 225 - 30;
    for (std::size_t i = 0; i < body; i += 13) {
        const int source_frame = static_cast<int>((2 * i + 1) * kSourceFrames / (2 * body));
        EXPECT_NEAR(seen[i], 8 * source_frame, 6) << "frame " << i;
    }
    // The card: dark, with light text somewhere on it.
    auto reader = open_rgb32_reader(out);
    ASSERT_TRUE(reader);
    std::optional<Rgb32Frame> last;
    while (auto frame = read_rgb32_frame(*reader)) last = std::move(frame);
    ASSERT_TRUE(last);
    int dark = 0;
    int light = 0;
    for (std::size_t p = 0; p < last->image.pixels.size(); p += 4) {
        const int grey = last->image.pixels[p + 1];
        dark += grey < 40;
        light += grey > 180;
    }
    const int pixels = last->image.width * last->image.height;
    EXPECT_GT(dark, pixels * 3 / 4);
    EXPECT_GT(light, pixels / 200);

    // Fewer frames than the source: every source frame is a candidate, in
    // order, and none is shown twice.
    const auto few = dir.path() / "few.mp4";
    ExportOptions shorter;
    shorter.seconds = 1;  // raised to the shortest length with no card
    ASSERT_TRUE(export_lapse(source, few, shorter));
    const auto taken = blues(few);
    ASSERT_EQ(taken.size(), 15u);
    for (std::size_t i = 1; i < taken.size(); ++i) EXPECT_GT(taken[i], taken[i - 1] + 8) << i;
}

TEST(LapseExport, SizesStayWithin1080p) {
    const struct {
        int width, height, out_width, out_height;
    } cases[] = {
        {320, 240, 320, 240},     {1920, 1080, 1920, 1080}, {2560, 1440, 1920, 1080}, {1920, 1200, 1728, 1080},
        {1080, 1920, 1080, 1920}, {3000, 3000, 1080, 1080}, {1001, 701, 1000, 700},   {2, 2, 2, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(export_size(c.width, c.height), (FrameSize{c.out_width, c.out_height}))
            << c.width << " x " << c.height;
    }
}

TEST(LapseExport, CancelOrFailureLeavesNoFile) {
    TempDir dir;
    const auto source = make_source(dir);
    std::atomic<bool> cancel{false};
    const auto out = dir.path() / "cancelled.mp4";
    ExportOptions options;
    options.seconds = 30;
    const auto exported = export_lapse(source, out, options,
                                       {[&](std::uint64_t done, std::uint64_t) {
                                            if (done == 100) cancel = true;
                                        },
                                        &cancel});
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().text, kExportCancelledText);
    EXPECT_FALSE(std::filesystem::exists(out));

    // A source that is no video.
    testing::write_bytes(dir.path() / "broken.mp4", "not a video at all");
    const auto broken = export_lapse(dir.path() / "broken.mp4", out, options);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text, kExportFailedText);
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace brivon::media
