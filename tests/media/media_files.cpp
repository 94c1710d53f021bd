#include "media_files.hpp"

#include <fstream>

#include "media/encoder.hpp"
#include "media/libav.hpp"
#include "support/process.hpp"

namespace brivon::media::testing {

Json ffprobe(const std::filesystem::path& path) {
    const auto result =
        brivon::testing::run({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_streams",
                              "-show_packets", "-show_format", "-of", "json", path.string()});
    if (result.exit_code != 0) return nullptr;
    return Json::parse(result.out, nullptr, false);
}

bool ffmpeg_clip(const std::filesystem::path& output, const std::string& source,
                 const std::vector<std::string>& output_args) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source};
    argv.insert(argv.end(), output_args.begin(), output_args.end());
    argv.push_back(output.string());
    return brivon::testing::run(argv).exit_code == 0;
}

bool ffmpeg_transcode(const std::filesystem::path& input, const std::filesystem::path& output,
                      const std::vector<std::string>& output_args) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", input.string()};
    argv.insert(argv.end(), output_args.begin(), output_args.end());
    argv.push_back(output.string());
    return brivon::testing::run(argv).exit_code == 0;
}

bool copy_clip_unflagging(const std::filesystem::path& input, const std::filesystem::path& output, int unflagged) {
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, input.c_str(), nullptr, nullptr) < 0) return false;
    libav::InputPtr in_owner(in);
    if (avformat_find_stream_info(in, nullptr) < 0 || in->nb_streams != 1) return false;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", output.c_str()) < 0) return false;
    libav::OutputPtr out_owner(out);
    AVStream* stream = avformat_new_stream(out, nullptr);
    if (stream == nullptr || avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar) < 0) return false;
    stream->codecpar->codec_tag = 0;
    stream->time_base = in->streams[0]->time_base;
    if (avio_open(&out->pb, output.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0) {
        return false;
    }
    libav::PacketPtr packet(av_packet_alloc());
    for (int i = 0; av_read_frame(in, packet.get()) >= 0; ++i) {
        if (i == unflagged) packet->flags &= ~AV_PKT_FLAG_KEY;
        av_packet_rescale_ts(packet.get(), in->streams[0]->time_base, stream->time_base);
        packet->stream_index = 0;
        if (av_interleaved_write_frame(out, packet.get()) < 0) return false;
    }
    return av_write_trailer(out) >= 0 && avio_closep(&out->pb) >= 0;
}

bool encoder_clip(const std::filesystem::path& path, int frames, const std::function<BgraImage(int)>& picture,
                  std::int64_t bit_rate) {
    const BgraImage first = picture(0);
    auto encoder = ClipEncoder::open(path, first.width, first.height, bit_rate);
    if (!encoder) return false;
    for (int i = 0; i < frames; ++i) {
        if (!encoder->write_bgra((i == 0 ? first : picture(i)).view(), i)) return false;
    }
    return encoder->finalize().has_value();
}

BgraImage test_picture(int width, int height, int frame) {
    BgraImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 4 + frame * 8);
            p[1] = static_cast<std::uint8_t>(y * 5);
            p[2] = static_cast<std::uint8_t>((x + y) * 3 + frame * 2);
            p[3] = 255;
        }
    }
    return image;
}

BgraImage solid_picture(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    BgraImage image{width, height, {}};
    image.pixels.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {b, g, r, 255});
    return image;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    // A fresh file each time: truncating one that was just written makes
    // the file system flush it to disk first, which is slow.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string be64(std::uint64_t v) {
    return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}

std::string box(const char* type, const std::string& payload) {
    return be32(static_cast<std::uint32_t>(payload.size() + 8)) + std::string(type, 4) + payload;
}

std::string large_box(const char* type, const std::string& payload) {
    return be32(1) + std::string(type, 4) + be64(payload.size() + 16) + payload;
}

std::string concat(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) out += p;
    return out;
}

std::string ftyp() { return box("ftyp", "isom" + be32(512) + "isomiso2avc1mp41"); }

std::string hdlr(const char* handler) {
    // version and flags, pre-defined, handler type, three reserved words, name
    return box("hdlr", be32(0) + be32(0) + std::string(handler, 4) + be32(0) + be32(0) + be32(0) + "Video" + '\0');
}

std::string mdhd_v0(std::uint32_t time_scale, std::uint32_t duration) {
    return box("mdhd", be32(0) + be32(0) + be32(0) + be32(time_scale) + be32(duration) + be32(0x55c40000));
}

std::string mdhd_v1(std::uint32_t time_scale, std::uint64_t duration) {
    return box("mdhd", be32(1 << 24) + be64(0) + be64(0) + be32(time_scale) + be64(duration) + be32(0x55c40000));
}

std::string stts(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
    std::string payload = be32(0) + be32(static_cast<std::uint32_t>(entries.size()));
    payload.reserve(8 + entries.size() * 8);
    for (const auto& [count, delta] : entries) payload += be32(count) + be32(delta);
    return box("stts", payload);
}

std::string stss(const std::vector<std::uint32_t>& numbers) {
    std::string payload = be32(0) + be32(static_cast<std::uint32_t>(numbers.size()));
    for (auto n : numbers) payload += be32(n);
    return box("stss", payload);
}

std::string trak(const std::string& hdlr_box, const std::string& mdhd_box, const std::string& stbl_children) {
    const std::string minf = box("minf", box("vmhd", be32(1) + be64(0)) + box("stbl", stbl_children));
    return box("trak", box("tkhd", std::string(84, '\0')) + box("mdia", mdhd_box + hdlr_box + minf));
}

std::string video_trak(std::uint32_t time_scale, std::uint32_t duration, const std::string& stbl_children) {
    return trak(hdlr("vide"), mdhd_v0(time_scale, duration), stbl_children);
}

}  // namespace brivon::media::testing
