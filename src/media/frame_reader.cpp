#include "media/frame_reader.hpp"

#include <cmath>
#include <limits>

#include "media/libav.hpp"
#include "media/read_only_file.hpp"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace brivon::media {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
constexpr AVRational k100ns{1, 10'000'000};
constexpr std::int64_t kDefaultFrame100ns = 666'666;

// The file as libavformat sees it: reads and seeks on our own descriptor,
// so no protocol or name-based lookup is ever involved.
struct FileSource {
    ReadOnlyFile file;
    std::uint64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<FileSource*>(opaque);
        const std::int64_t got = self->file.read_some(self->position, {buffer, static_cast<std::size_t>(size)});
        if (got < 0) return AVERROR(EIO);
        if (got == 0) return AVERROR_EOF;
        self->position += static_cast<std::uint64_t>(got);
        return static_cast<int>(got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<FileSource*>(opaque);
        const auto size = static_cast<std::int64_t>(self->file.size());
        std::int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return size;
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = static_cast<std::int64_t>(self->position); break;
            case SEEK_END: base = size; break;
            default: return AVERROR(EINVAL);
        }
        if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
            return AVERROR(EINVAL);
        }
        self->position = static_cast<std::uint64_t>(base + offset);
        return base + offset;
    }
};

}  // namespace

struct FrameReader::State {
    std::unique_ptr<FileSource> source;
    libav::IoContextPtr io;
    libav::InputPtr input;  // declared after io: closed before it
    libav::CodecContextPtr decoder;
    libav::FramePtr frame;
    libav::PacketPtr packet;
    libav::SwsPtr scaler;
    int stream = -1;
    bool draining = false;
    std::int64_t last_time = -1;

    ~State() {
        // The input context must go before the I/O context it reads from.
        decoder.reset();
        input.reset();
        io.reset();
    }

    std::optional<Rgb32Frame> convert(const AVFrame& decoded) {
        if (decoded.width < 2 || decoded.height < 2) return std::nullopt;
        const auto format = static_cast<AVPixelFormat>(decoded.format);
        scaler.reset(sws_getCachedContext(scaler.release(), decoded.width, decoded.height, format, decoded.width,
                                          decoded.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler) return std::nullopt;
        // Decode with the matrix and range the stream declares (BT.601
        // limited range when it declares none), into full-range BGRA.
        const int* coefficients = sws_getCoefficients(decoded.colorspace);
        const int source_full_range = decoded.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        sws_setColorspaceDetails(scaler.get(), coefficients, source_full_range, sws_getCoefficients(SWS_CS_DEFAULT),
                                 1, 0, 1 << 16, 1 << 16);

        Rgb32Frame out;
        out.image.width = decoded.width;
        out.image.height = decoded.height;
        out.image.pixels.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 4);
        std::uint8_t* destination[4] = {out.image.pixels.data(), nullptr, nullptr, nullptr};
        const int destination_pitch[4] = {decoded.width * 4, 0, 0, 0};
        if (sws_scale(scaler.get(), decoded.data, decoded.linesize, 0, decoded.height, destination,
                      destination_pitch) != decoded.height) {
            return std::nullopt;
        }

        std::int64_t time = decoded.best_effort_timestamp;
        if (time == AV_NOPTS_VALUE) time = decoded.pts;
        const AVRational stream_base = input->streams[stream]->time_base;
        if (time != AV_NOPTS_VALUE) {
            out.time_100ns = av_rescale_q(time, stream_base, k100ns);
        } else {
            out.time_100ns = last_time < 0 ? 0 : last_time + kDefaultFrame100ns;
        }
        last_time = out.time_100ns;
        return out;
    }
};

FrameReader::FrameReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
FrameReader::FrameReader(FrameReader&&) noexcept = default;
FrameReader& FrameReader::operator=(FrameReader&&) noexcept = default;
FrameReader::~FrameReader() = default;

double FrameReader::duration_seconds() const {
    const AVFormatContext* input = state_->input.get();
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0) {
        return static_cast<double>(input->duration) / AV_TIME_BASE;
    }
    const AVStream* stream = input->streams[state_->stream];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) return stream->duration * av_q2d(stream->time_base);
    return 0;
}

double FrameReader::frame_rate() const {
    const AVStream* stream = state_->input->streams[state_->stream];
    const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                            : stream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}

int FrameReader::width() const { return state_->decoder->width; }
int FrameReader::height() const { return state_->decoder->height; }

Result<FrameReader> open_rgb32_reader(const std::filesystem::path& path) {
    libav::quiet_logging();
    auto file = ReadOnlyFile::open(path);
    if (!file) return fail(kClipNotReadable);
    auto state = std::make_unique<FrameReader::State>();
    state->source = std::make_unique<FileSource>(FileSource{std::move(*file), 0});

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) return fail(kClipNotReadable);
    state->io.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, state->source.get(), &FileSource::read, nullptr,
                                       &FileSource::seek));
    if (!state->io) {
        av_free(buffer);
        return fail(kClipNotReadable);
    }

    AVFormatContext* input = avformat_alloc_context();
    if (input == nullptr) return fail(kClipNotReadable);
    input->pb = state->io.get();
    input->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the MP4 demuxer, and it opens no other file or address.
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    const int opened = avformat_open_input(&input, "", mp4, &options);
    av_dict_free(&options);
    if (opened < 0) return fail(kClipNotReadable);  // avformat_open_input freed input
    state->input.reset(input);
    if (avformat_find_stream_info(input, nullptr) < 0) return fail(kClipNotReadable);

    // The first video stream, as the file lists them.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            state->stream = static_cast<int>(i);
            break;
        }
    }
    if (state->stream < 0) return fail(kClipNotReadable);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != state->stream) input->streams[i]->discard = AVDISCARD_ALL;
    }

    const AVStream* stream = input->streams[state->stream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return fail(kClipNotReadable);
    state->decoder.reset(avcodec_alloc_context3(codec));
    if (!state->decoder || avcodec_parameters_to_context(state->decoder.get(), stream->codecpar) < 0) {
        return fail(kClipNotReadable);
    }
    state->decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(state->decoder.get(), codec, nullptr) < 0) return fail(kClipNotReadable);

    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->frame || !state->packet) return fail(kClipNotReadable);
    return FrameReader(std::move(state));
}

std::optional<Rgb32Frame> read_rgb32_frame(FrameReader& reader) {
    FrameReader::State& s = *reader.state_;
    for (;;) {
        const int received = avcodec_receive_frame(s.decoder.get(), s.frame.get());
        if (received == 0) {
            auto out = s.convert(*s.frame);
            av_frame_unref(s.frame.get());
            return out;
        }
        if (received != AVERROR(EAGAIN) || s.draining) return std::nullopt;

        const int read = av_read_frame(s.input.get(), s.packet.get());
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

bool seek_rgb32_reader(FrameReader& reader, double seconds) {
    FrameReader::State& s = *reader.state_;
    if (!std::isfinite(seconds)) return false;
    const AVRational base = s.input->streams[s.stream]->time_base;
    const double units = std::max(seconds, 0.0) / av_q2d(base);
    if (units > static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)) return false;
    const auto target = static_cast<std::int64_t>(std::llround(units));
    if (av_seek_frame(s.input.get(), s.stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(s.decoder.get());
    s.draining = false;
    return true;
}

}  // namespace brivon::media
