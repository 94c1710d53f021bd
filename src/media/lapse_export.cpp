#include "media/lapse_export.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/clip_probe.hpp"
#include "media/encoder.hpp"
#include "media/frame_reader.hpp"
#include "media/libav.hpp"
#include "media/nv12.hpp"

namespace brivon::media {

namespace {

constexpr int kLongestSide = 1920;
constexpr int kShortestSide = 1080;
constexpr std::int64_t kLowestRate = 1'000'000;

// x264 as a person sharing a video wants it: detail kept by its
// psychovisual tuning, enough search for moving paint, and every processor.
EncoderTuning shareable_tuning() {
    EncoderTuning tuning;
    tuning.preset = "faster";
    tuning.tune = "";
    tuning.threads = 0;
    tuning.rate_tolerance = 1.0;
    return tuning;
}

std::int64_t rate_for(FrameSize size) {
    const double share = static_cast<double>(size.width) * size.height / (1920.0 * 1080.0);
    return std::max<std::int64_t>(kLowestRate, std::llround(kExportBitRate1080 * share));
}

// Frames of the source, from its index when it has one, else from what
// the decoder says of its length.
std::uint64_t source_frame_count(const std::filesystem::path& source, const FrameReader& reader) {
    double seconds = 0;
    double fps = 0;
    if (const auto probe = probe_mp4(source)) {
        seconds = probe->duration_seconds;
        fps = probe->frame_rate;
    } else {
        seconds = reader.duration_seconds();
        fps = reader.frame_rate();
    }
    if (!(seconds > 0) || !(fps > 0) || !std::isfinite(seconds * fps)) return 1;
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(seconds * fps)));
}

// Turns decoded frames into NV12 pictures of the export's size.
class Shaper {
public:
    explicit Shaper(FrameSize size) : size_(size), out_(nv12_frame_bytes(size.width, size.height)) {}

    const std::vector<std::uint8_t>& picture() const { return out_; }

    bool shape(FrameReader& reader, const DecodedFrame& frame) {
        const bool as_is = frame.bt601_limited_420 && frame.width % 2 == 0 && frame.height % 2 == 0;
        if (as_is && frame.width == size_.width && frame.height == size_.height) {
            return decoded_frame_nv12(reader, out_);
        }
        const std::uint8_t* planes[4] = {};
        int pitches[4] = {};
        AVPixelFormat format = AV_PIX_FMT_NV12;
        std::optional<BgraImage> bgra;
        if (as_is) {
            source_.resize(nv12_frame_bytes(frame.width, frame.height));
            if (!decoded_frame_nv12(reader, source_)) return false;
            planes[0] = source_.data();
            planes[1] = source_.data() + static_cast<std::size_t>(frame.width) * frame.height;
            pitches[0] = pitches[1] = frame.width;
        } else {
            bgra = decoded_frame_bgra(reader);
            if (!bgra) return false;
            planes[0] = bgra->pixels.data();
            pitches[0] = bgra->width * 4;
            format = AV_PIX_FMT_BGRA;
        }
        scaler_.reset(sws_getCachedContext(scaler_.release(), frame.width, frame.height, format, size_.width,
                                           size_.height, AV_PIX_FMT_NV12, SWS_AREA, nullptr, nullptr, nullptr));
        if (!scaler_) return false;
        std::uint8_t* destination[4] = {out_.data(), out_.data() + static_cast<std::size_t>(size_.width) * size_.height,
                                        nullptr, nullptr};
        const int destination_pitch[4] = {size_.width, size_.width, 0, 0};
        return sws_scale(scaler_.get(), planes, pitches, 0, frame.height, destination, destination_pitch) ==
               size_.height;
    }

private:
    FrameSize size_;
    std::vector<std::uint8_t> out_;
    std::vector<std::uint8_t> source_;
    libav::SwsPtr scaler_;
};

}  // namespace

FrameSize export_size(int width, int height) {
    if (width < 2 || height < 2) return {2, 2};
    const double scale = std::min({1.0, static_cast<double>(kLongestSide) / std::max(width, height),
                                   static_cast<double>(kShortestSide) / std::min(width, height)});
    auto side = [scale](int v) { return std::max(2, static_cast<int>(std::floor(v * scale + 1e-9)) / 2 * 2); };
    return {side(width), side(height)};
}

std::uint32_t export_seconds(const ExportOptions& options, std::uint64_t source_frames) {
    const std::uint32_t card = options.end_card ? kEndCardSeconds : 0;
    std::uint64_t seconds = options.seconds;
    if (seconds == 0) {
        // The whole source, and the card after it.
        seconds = (source_frames + kExportFramesPerSecond - 1) / kExportFramesPerSecond + card;
    }
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(seconds, card + 1, kExportLongestSeconds));
}

Result<ExportResult> export_lapse(const std::filesystem::path& source, const std::filesystem::path& output,
                                  const ExportOptions& options, const ExportWatch& watch) {
    struct RemoveUnlessKept {
        const std::filesystem::path& path;
        bool keep = false;
        ~RemoveUnlessKept() {
            if (!keep) ::unlink(path.c_str());
        }
    } partial{output};
    auto reader = open_rgb32_reader(source);
    if (!reader) return fail(kExportFailedText);
    const FrameSize size = export_size(reader->width(), reader->height());
    const std::uint64_t source_frames = source_frame_count(source, *reader);
    const std::uint32_t seconds = export_seconds(options, source_frames);
    const std::uint64_t total = std::uint64_t{seconds} * kExportFramesPerSecond;
    const std::uint64_t card_frames = options.end_card ? std::uint64_t{kEndCardSeconds} * kExportFramesPerSecond : 0;
    const std::uint64_t body = total - card_frames;

    auto encoder =
        ClipEncoder::open(output, size.width, size.height, rate_for(size), shareable_tuning(), ClipLayout::Shareable);
    if (!encoder) return fail(kExportFailedText);
    auto cancelled = [&watch] { return watch.cancel != nullptr && watch.cancel->load(); };
    auto report = [&watch, total](std::uint64_t done) {
        if (watch.report) watch.report(done, total);
    };

    Shaper shaper(size);
    bool have_picture = false;
    bool source_ended = false;
    std::int64_t decoded = -1;  // index of the frame the shaper holds
    const auto step = static_cast<unsigned __int128>(source_frames);
    for (std::uint64_t i = 0; i < body; ++i) {
        if (cancelled()) return fail(kExportCancelledText);
        // Output frame i shows the source frame at the middle of its share.
        const auto wanted = static_cast<std::int64_t>(
            std::min<unsigned __int128>(step - 1, (2 * static_cast<unsigned __int128>(i) + 1) * step / (2 * body)));
        while (!source_ended && decoded < wanted) {
            const auto frame = decode_next_frame(*reader);
            if (!frame) {
                source_ended = true;
                break;
            }
            ++decoded;
            // Frames passed over are decoded but never converted.
            if (decoded == wanted && shaper.shape(*reader, *frame)) have_picture = true;
        }
        if (!have_picture) return fail(kExportFailedText);
        if (!encoder->write_nv12(shaper.picture(), static_cast<std::int64_t>(i))) return fail(kExportFailedText);
        report(i + 1);
    }
    if (options.end_card) {
        const BgraImage card = draw_end_card(*options.end_card, size.width, size.height);
        if (card.pixels.empty()) return fail(kExportFailedText);
        std::vector<std::uint8_t> picture(nv12_frame_bytes(size.width, size.height));
        if (!bgra_to_nv12(card.view(), picture)) return fail(kExportFailedText);
        for (std::uint64_t i = body; i < total; ++i) {
            if (cancelled()) return fail(kExportCancelledText);
            if (!encoder->write_nv12(picture, static_cast<std::int64_t>(i))) return fail(kExportFailedText);
            report(i + 1);
        }
    }
    if (cancelled()) return fail(kExportCancelledText);
    if (!encoder->finalize()) return fail(kExportFailedText);
    partial.keep = true;
    return ExportResult{total, static_cast<double>(total) / kExportFramesPerSecond, size.width, size.height};
}

}  // namespace brivon::media
