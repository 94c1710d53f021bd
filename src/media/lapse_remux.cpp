#include "media/lapse_remux.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "media/condensing.hpp"
#include "media/libav.hpp"
#include "media/mp4_input.hpp"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace brivon::media {

namespace {

constexpr AVRational k100ns{1, 10'000'000};
constexpr double kSyncToleranceSeconds = 0.05;
constexpr int kReadsPerTarget = 16;
constexpr int kRemuxIoBufferBytes = 4096;
// Fewer chosen frames than this are not thinned out further.
constexpr std::size_t kFewestThinnedFrames = 3;

void write_line(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

RemuxTry unavailable(std::string reason) { return {RemuxEnd::kUnavailable, std::move(reason)}; }

std::uint64_t output_size(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The output file: one video stream with the clip's own parameters.
struct RemuxOutput {
    libav::OutputPtr context;
    AVStream* stream = nullptr;

    static std::optional<RemuxOutput> open(const std::filesystem::path& path, const AVCodecParameters& source) {
        libav::quiet_logging();
        // The output replaces whatever was there (a link is removed, not
        // followed); a folder is never removed.
        remove_output(path);
        RemuxOutput out;
        AVFormatContext* context = nullptr;
        if (avformat_alloc_output_context2(&context, nullptr, "mp4", nullptr) < 0 || context == nullptr) {
            return std::nullopt;
        }
        out.context.reset(context);
        out.stream = avformat_new_stream(context, nullptr);
        if (out.stream == nullptr || avcodec_parameters_copy(out.stream->codecpar, &source) < 0) return std::nullopt;
        out.stream->codecpar->codec_tag = 0;  // the muxer's own tag for H.264
        out.stream->time_base = k100ns;
        out.stream->avg_frame_rate = {kFramesPerSecond, 1};
        // "file:" keeps the path a path: no other protocol is ever chosen
        // by what the name looks like.
        const std::string url = "file:" + path.string();
        if (avio_open(&context->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) return std::nullopt;
        if (avformat_write_header(context, nullptr) < 0) return std::nullopt;
        return out;
    }

    bool finish() { return av_write_trailer(context.get()) >= 0 && avio_closep(&context->pb) >= 0; }
};

// The first key frame within the tolerance of t among the next reads after
// seeking there; the packet is left in packet.
bool find_sync_sample(Mp4Input& input, AVPacket* packet, double t) {
    AVStream* stream = input.stream();
    const std::int64_t target_100ns = std::llround(std::max(t, 0.0) * 1e7);
    const std::int64_t target = av_rescale_q(target_100ns, k100ns, stream->time_base);
    if (av_seek_frame(input.input.get(), input.video_stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    for (int reads = 0; reads < kReadsPerTarget;) {
        if (av_read_frame(input.input.get(), packet) < 0) return false;
        if (packet->stream_index != input.video_stream) {
            av_packet_unref(packet);
            continue;
        }
        ++reads;
        const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if ((packet->flags & AV_PKT_FLAG_KEY) && time != AV_NOPTS_VALUE &&
            std::abs(static_cast<double>(time) * av_q2d(stream->time_base) - t) < kSyncToleranceSeconds) {
            return true;
        }
        av_packet_unref(packet);
    }
    return false;
}

// Whether a clip's frames can follow the first clip's in one stream: the
// same codec, frame size and parameter sets, so one header decodes all.
std::optional<std::string> differs_from(const AVCodecParameters& first, const AVCodecParameters& other) {
    if (other.width != first.width || other.height != first.height) return "the clips differ in frame size";
    // Without parameter sets in the header there is nothing to compare.
    if (first.extradata_size <= 0 || other.extradata_size != first.extradata_size ||
        std::memcmp(other.extradata, first.extradata, static_cast<std::size_t>(first.extradata_size)) != 0) {
        return "the clips differ in parameter sets";
    }
    return std::nullopt;
}

RemuxTry remux_into(const std::vector<RemuxSource>& sources, const std::filesystem::path& output,
                    const LapseReporter& reporter, const LapseLimits& limits) {
    std::uint64_t count = 0;
    for (const auto& source : sources) count += source.times.size();
    const bool several =
        std::count_if(sources.begin(), sources.end(), [](const RemuxSource& s) { return !s.times.empty(); }) > 1;

    std::optional<RemuxOutput> out;
    libav::PacketPtr packet(av_packet_alloc());
    if (!packet) return unavailable("out of memory");
    std::uint64_t payload = 0;
    std::uint64_t k = 0;
    for (const auto& clip : sources) {
        if (clip.times.empty()) continue;
        // The packets are copied, never decoded: the header's parameters
        // do. Every frame is reached by a seek, so reads stay small.
        auto input = open_mp4_input(clip.path, false, kRemuxIoBufferBytes);
        if (!input) return unavailable(several ? "a clip could not be opened" : "the clip could not be opened");
        const AVCodecParameters& params = *input->stream()->codecpar;
        if (params.codec_id != AV_CODEC_ID_H264) {
            return unavailable(several ? "a clip is not H.264" : "the clip is not H.264");
        }
        if (params.width > kRemuxMaxSide || params.height > kRemuxMaxSide) {
            write_line("Remux needs scaling: " + std::to_string(params.width) + "x" + std::to_string(params.height));
            return unavailable("the frames need scaling");
        }
        if (!out) {
            out = RemuxOutput::open(output, params);
            if (!out) return unavailable("the output could not be created");
            reporter.set_frames(0);
            reporter.report(0, count);
        } else if (auto difference = differs_from(*out->stream->codecpar, params)) {
            return unavailable(*difference);
        }

        for (const double t : clip.times) {
            if (!find_sync_sample(*input, packet.get(), t)) {
                write_line("Remux missed sync sample at " + seconds_text(t) + "s");
                return unavailable("no key frame at " + seconds_text(t) + "s");
            }
            payload += static_cast<std::uint64_t>(packet->size);
            if (payload > limits.remux_payload_bytes) {
                av_packet_unref(packet.get());
                return {RemuxEnd::kTooLarge, "the frames exceed the size limit"};
            }
            const auto k64 = static_cast<std::int64_t>(k);
            packet->pts = packet->dts = k64 * 10'000'000 / kFramesPerSecond;
            packet->duration = kFrameDuration100ns;
            packet->flags |= AV_PKT_FLAG_KEY;
            packet->stream_index = out->stream->index;
            packet->pos = -1;
            av_packet_rescale_ts(packet.get(), k100ns, out->stream->time_base);
            if (av_interleaved_write_frame(out->context.get(), packet.get()) < 0) {
                return unavailable("a frame could not be written");
            }
            ++k;
            reporter.set_frames(k);
            reporter.report(k, count);
        }
    }
    if (!out) return unavailable("no frames were chosen");
    if (!out->finish()) return unavailable("the output could not be completed");
    if (output_size(output) > limits.output_bytes) return {RemuxEnd::kTooLarge, "the output exceeds the size limit"};
    return {RemuxEnd::kDone, {}};
}

}  // namespace

std::string seconds_text(double seconds) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return end.ec == std::errc() ? std::string(buffer, end.ptr) : std::string("?");
}

RemuxTry remux_try(const std::vector<RemuxSource>& sources, const std::filesystem::path& output,
                   const LapseReporter& reporter, const LapseLimits& limits) {
    RemuxTry result = remux_into(sources, output, reporter, limits);
    // Every output context is closed by now; a failed try leaves no file.
    if (result.end != RemuxEnd::kDone) remove_output(output);
    return result;
}

bool remux_lapse(const std::vector<RemuxSource>& sources, const std::filesystem::path& output,
                 const LapseReporter& reporter, const LapseLimits& limits) {
    for (const std::uint32_t step : kRemuxSteps) {
        // Every step-th chosen frame, counted across the clips in order.
        std::vector<RemuxSource> thinned;
        std::size_t index = 0;
        std::size_t chosen = 0;
        for (const auto& source : sources) {
            RemuxSource kept{source.path, {}};
            for (const double t : source.times) {
                if (index++ % step == 0) kept.times.push_back(t);
            }
            chosen += kept.times.size();
            thinned.push_back(std::move(kept));
        }
        const RemuxTry result = remux_try(thinned, output, reporter, limits);
        if (result.end == RemuxEnd::kDone) return true;
        if (result.end == RemuxEnd::kTooLarge && chosen >= kFewestThinnedFrames) continue;
        write_line("Process remux unavailable (" + result.reason + "); using the encoder");
        return false;
    }
    return false;
}

}  // namespace brivon::media
