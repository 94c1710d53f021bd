#include "media/mp4_input.hpp"

#include <limits>

namespace brivon::media {

int Mp4FileSource::read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<Mp4FileSource*>(opaque);
    const std::int64_t got = self->file.read_some(self->position, {buffer, static_cast<std::size_t>(size)});
    if (got < 0) return AVERROR(EIO);
    if (got == 0) return AVERROR_EOF;
    self->position += static_cast<std::uint64_t>(got);
    return static_cast<int>(got);
}

std::int64_t Mp4FileSource::seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Mp4FileSource*>(opaque);
    const std::int64_t answer = libav::seek_answer(self->position, self->file.size(), offset, whence);
    if (answer >= 0 && !libav::asks_size(whence)) self->position = static_cast<std::uint64_t>(answer);
    return answer;
}

std::optional<Mp4Input> open_mp4_input(const std::filesystem::path& path, bool find_stream_info, int io_buffer_bytes) {
    libav::quiet_logging();
    libav::bound_allocations();
    auto file = ReadOnlyFile::open(path);
    if (!file) return std::nullopt;
    Mp4Input out;
    out.source = std::make_unique<Mp4FileSource>(Mp4FileSource{std::move(*file), 0});

    out.io = libav::reading_context(out.source.get(), io_buffer_bytes, &Mp4FileSource::read, &Mp4FileSource::seek);
    if (!out.io) return std::nullopt;

    AVFormatContext* input = avformat_alloc_context();
    if (input == nullptr) return std::nullopt;
    input->pb = out.io.get();
    input->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Packets that are only copied need no parser: their times and key
    // flags come from the file's index as they are.
    if (!find_stream_info) input->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    // Only the MP4 demuxer, and it opens no other file or address.
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    const int opened = avformat_open_input(&input, "", mp4, &options);
    av_dict_free(&options);
    if (opened < 0) return std::nullopt;  // avformat_open_input freed input
    out.input.reset(input);
    if (find_stream_info && avformat_find_stream_info(input, nullptr) < 0) return std::nullopt;

    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            out.video_stream = static_cast<int>(i);
            break;
        }
    }
    if (out.video_stream < 0) return std::nullopt;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != out.video_stream) input->streams[i]->discard = AVDISCARD_ALL;
    }
    return out;
}

}  // namespace brivon::media
