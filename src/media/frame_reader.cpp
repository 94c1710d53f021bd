#include "media/frame_reader.hpp"

#include <cmath>
#include <limits>

#include "media/libav.hpp"
#include "media/mp4_input.hpp"
#include "media/nv12.hpp"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

namespace brivon::media {

namespace {

constexpr AVRational k100ns{1, 10'000'000};
constexpr std::int64_t kDefaultFrame100ns = 666'666;

bool is_bt601_limited_420(const AVFrame& frame) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_NV12) return false;
    if (frame.color_range == AVCOL_RANGE_JPEG) return false;
    return frame.colorspace == AVCOL_SPC_UNSPECIFIED || frame.colorspace == AVCOL_SPC_SMPTE170M ||
           frame.colorspace == AVCOL_SPC_BT470BG;
}

}  // namespace

struct FrameReader::State {
    Mp4Input input;
    libav::CodecContextPtr decoder;  // declared after input: freed before it
    libav::FramePtr frame;
    libav::PacketPtr packet;
    libav::SwsPtr scaler;       // to BGRA
    libav::SwsPtr nv12_scaler;  // to NV12, for frames stored otherwise
    int stream = -1;
    bool draining = false;
    bool holds_frame = false;
    std::int64_t last_time = -1;

    ~State() { decoder.reset(); }

    void drop_frame() {
        if (holds_frame) av_frame_unref(frame.get());
        holds_frame = false;
    }

    std::int64_t frame_time(const AVFrame& decoded) {
        std::int64_t time = decoded.best_effort_timestamp;
        if (time == AV_NOPTS_VALUE) time = decoded.pts;
        const AVRational stream_base = input.stream()->time_base;
        const std::int64_t out = time != AV_NOPTS_VALUE ? av_rescale_q(time, stream_base, k100ns)
                                 : last_time < 0        ? 0
                                                        : last_time + kDefaultFrame100ns;
        last_time = out;
        return out;
    }

    std::optional<BgraImage> to_bgra(const AVFrame& decoded) {
        const auto format = static_cast<AVPixelFormat>(decoded.format);
        scaler.reset(sws_getCachedContext(scaler.release(), decoded.width, decoded.height, format, decoded.width,
                                          decoded.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler) return std::nullopt;
        // Decode with the matrix and range the stream declares (BT.601
        // limited range when it declares none), into full-range BGRA.
        const int* coefficients = sws_getCoefficients(decoded.colorspace);
        const int source_full_range = decoded.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        sws_setColorspaceDetails(scaler.get(), coefficients, source_full_range, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);

        BgraImage out;
        out.width = decoded.width;
        out.height = decoded.height;
        out.pixels.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 4);
        std::uint8_t* destination[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
        const int destination_pitch[4] = {decoded.width * 4, 0, 0, 0};
        if (sws_scale(scaler.get(), decoded.data, decoded.linesize, 0, decoded.height, destination,
                      destination_pitch) != decoded.height) {
            return std::nullopt;
        }
        return out;
    }

    bool to_nv12(const AVFrame& decoded, std::span<std::uint8_t> out) {
        const int w = decoded.width;
        const int h = decoded.height;
        if (w < 2 || h < 2 || w % 2 != 0 || h % 2 != 0 || out.size() < nv12_frame_bytes(w, h)) return false;
        std::uint8_t* luma = out.data();
        std::uint8_t* chroma = luma + static_cast<std::size_t>(w) * h;
        const auto format = static_cast<AVPixelFormat>(decoded.format);
        if (format == AV_PIX_FMT_NV12) {
            av_image_copy_plane(luma, w, decoded.data[0], decoded.linesize[0], w, h);
            av_image_copy_plane(chroma, w, decoded.data[1], decoded.linesize[1], w, h / 2);
            return true;
        }
        if (format == AV_PIX_FMT_YUV420P) {
            av_image_copy_plane(luma, w, decoded.data[0], decoded.linesize[0], w, h);
            for (int row = 0; row < h / 2; ++row) {
                const std::uint8_t* u = decoded.data[1] + static_cast<std::ptrdiff_t>(row) * decoded.linesize[1];
                const std::uint8_t* v = decoded.data[2] + static_cast<std::ptrdiff_t>(row) * decoded.linesize[2];
                std::uint8_t* pair = chroma + static_cast<std::size_t>(row) * w;
                for (int x = 0; x < w / 2; ++x) {
                    pair[2 * x] = u[x];
                    pair[2 * x + 1] = v[x];
                }
            }
            return true;
        }
        nv12_scaler.reset(sws_getCachedContext(nv12_scaler.release(), w, h, format, w, h, AV_PIX_FMT_NV12, SWS_BILINEAR,
                                               nullptr, nullptr, nullptr));
        if (!nv12_scaler) return false;
        std::uint8_t* destination[4] = {luma, chroma, nullptr, nullptr};
        const int destination_pitch[4] = {w, w, 0, 0};
        return sws_scale(nv12_scaler.get(), decoded.data, decoded.linesize, 0, h, destination, destination_pitch) == h;
    }
};

FrameReader::FrameReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
FrameReader::FrameReader(FrameReader&&) noexcept = default;
FrameReader& FrameReader::operator=(FrameReader&&) noexcept = default;
FrameReader::~FrameReader() = default;

double FrameReader::duration_seconds() const {
    const AVFormatContext* input = state_->input.input.get();
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0) {
        return static_cast<double>(input->duration) / AV_TIME_BASE;
    }
    const AVStream* stream = state_->input.stream();
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    }
    return 0;
}

double FrameReader::frame_rate() const {
    const AVStream* stream = state_->input.stream();
    const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                             : stream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}

int FrameReader::width() const { return state_->decoder->width; }
int FrameReader::height() const { return state_->decoder->height; }

Result<FrameReader> open_rgb32_reader(const std::filesystem::path& path, int decoder_threads) {
    auto input = open_mp4_input(path);
    if (!input) return fail(kClipNotReadable);
    auto state = std::make_unique<FrameReader::State>();
    state->input = std::move(*input);
    state->stream = state->input.video_stream;

    const AVStream* stream = state->input.stream();
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return fail(kClipNotReadable);
    state->decoder.reset(avcodec_alloc_context3(codec));
    if (!state->decoder || avcodec_parameters_to_context(state->decoder.get(), stream->codecpar) < 0) {
        return fail(kClipNotReadable);
    }
    state->decoder->pkt_timebase = stream->time_base;
    state->decoder->thread_count = std::max(decoder_threads, 0);
    if (avcodec_open2(state->decoder.get(), codec, nullptr) < 0) return fail(kClipNotReadable);

    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->frame || !state->packet) return fail(kClipNotReadable);
    return FrameReader(std::move(state));
}

std::optional<DecodedFrame> decode_next_frame(FrameReader& reader) {
    FrameReader::State& s = *reader.state_;
    s.drop_frame();
    for (;;) {
        const int received = avcodec_receive_frame(s.decoder.get(), s.frame.get());
        if (received == 0) {
            if (s.frame->width < 2 || s.frame->height < 2) {
                av_frame_unref(s.frame.get());
                return std::nullopt;
            }
            s.holds_frame = true;
            return DecodedFrame{s.frame->width, s.frame->height, s.frame_time(*s.frame),
                                is_bt601_limited_420(*s.frame)};
        }
        if (received != AVERROR(EAGAIN) || s.draining) return std::nullopt;

        const int read = av_read_frame(s.input.input.get(), s.packet.get());
        if (read < 0) {
            // The end of the file (or an unreadable rest): let the decoder
            // hand out the frames it still holds.
            s.draining = true;
            if (avcodec_send_packet(s.decoder.get(), nullptr) < 0) return std::nullopt;
            continue;
        }
        if (s.packet->stream_index != s.stream) {
            av_packet_unref(s.packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(s.decoder.get(), s.packet.get());
        av_packet_unref(s.packet.get());
        if (sent < 0 && sent != AVERROR_INVALIDDATA) return std::nullopt;
    }
}

std::optional<BgraImage> decoded_frame_bgra(FrameReader& reader) {
    FrameReader::State& s = *reader.state_;
    if (!s.holds_frame) return std::nullopt;
    return s.to_bgra(*s.frame);
}

bool decoded_frame_nv12(FrameReader& reader, std::span<std::uint8_t> out) {
    FrameReader::State& s = *reader.state_;
    return s.holds_frame && s.to_nv12(*s.frame, out);
}

std::optional<Rgb32Frame> read_rgb32_frame(FrameReader& reader) {
    const auto decoded = decode_next_frame(reader);
    if (!decoded) return std::nullopt;
    auto image = decoded_frame_bgra(reader);
    if (!image) return std::nullopt;
    return Rgb32Frame{std::move(*image), decoded->time_100ns};
}

bool seek_rgb32_reader(FrameReader& reader, double seconds) {
    FrameReader::State& s = *reader.state_;
    if (!std::isfinite(seconds)) return false;
    s.drop_frame();
    const AVRational base = s.input.stream()->time_base;
    const double units = std::max(seconds, 0.0) / av_q2d(base);
    if (units > static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 2) return false;
    const auto target = static_cast<std::int64_t>(std::llround(units));
    if (av_seek_frame(s.input.input.get(), s.stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(s.decoder.get());
    s.draining = false;
    return true;
}

}  // namespace brivon::media
