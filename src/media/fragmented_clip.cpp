#include "media/fragmented_clip.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>

#include "media/encoder.hpp"
#include "media/mp4_boxes.hpp"

namespace brivon::media {

namespace {

constexpr std::string_view kFinishingMark = ".finishing-";
constexpr int kIoBufferBytes = 256 * 1024;

// The part of a file libavformat may read: the whole fragments only, so a
// fragment cut short is never seen, not even as a short frame.
struct BoundedSource {
    ReadOnlyFile file;
    std::uint64_t end = 0;
    std::uint64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<BoundedSource*>(opaque);
        if (self->position >= self->end) return AVERROR_EOF;
        const std::uint64_t left = self->end - self->position;
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<unsigned>(size)));
        const std::int64_t got = self->file.read_some(self->position, {buffer, wanted});
        if (got < 0) return AVERROR(EIO);
        if (got == 0) return AVERROR_EOF;
        self->position += static_cast<std::uint64_t>(got);
        return static_cast<int>(got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<BoundedSource*>(opaque);
        const std::int64_t answer = libav::seek_answer(self->position, self->end, offset, whence);
        if (answer >= 0 && !libav::asks_size(whence)) self->position = static_cast<std::uint64_t>(answer);
        return answer;
    }
};

struct FragmentInput {
    // Declared so that the input context goes first, then its I/O context,
    // then the file.
    std::unique_ptr<BoundedSource> source;
    libav::IoContextPtr io;
    libav::InputPtr input;
};

std::optional<FragmentInput> open_fragments(ReadOnlyFile file, std::uint64_t end) {
    FragmentInput out;
    out.source = std::make_unique<BoundedSource>(BoundedSource{std::move(file), end, 0});
    out.io = libav::reading_context(out.source.get(), kIoBufferBytes, &BoundedSource::read, &BoundedSource::seek);
    if (!out.io) return std::nullopt;
    AVFormatContext* input = avformat_alloc_context();
    if (input == nullptr) return std::nullopt;
    input->pb = out.io.get();
    input->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    // Only the MP4 demuxer, and it opens no other file or address.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    const int opened = avformat_open_input(&input, "", av_find_input_format("mp4"), &options);
    av_dict_free(&options);
    if (opened < 0) return std::nullopt;
    out.input.reset(input);
    return out;
}

// A temporary file beside the clip, created fresh and locked, so that a
// recovery running in another process leaves it alone while it is written.
std::optional<std::pair<std::string, UniqueFd>> create_finishing_file(int dir_fd, const std::string& name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint64_t salt = 0;
        if (::getrandom(&salt, sizeof salt, 0) != sizeof salt) return std::nullopt;
        std::string temporary = "." + name + std::string(kFinishingMark) + std::to_string(salt);
        UniqueFd fd(::openat(dir_fd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        if (::flock(fd.get(), LOCK_EX) != 0) {
            ::unlinkat(dir_fd, temporary.c_str(), 0);
            return std::nullopt;
        }
        return std::pair{std::move(temporary), std::move(fd)};
    }
    return std::nullopt;
}

// The output side of the copy; its file is closed by the FdOutput, never by
// libavformat.
struct CopyOutput {
    FdOutput file;
    libav::IoContextPtr io;
    libav::OutputPtr output;

    ~CopyOutput() {
        if (output) output->pb = nullptr;
    }
};

}  // namespace

bool is_out_of_room(int error_number) {
    return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG;
}

int FdOutput::write(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<FdOutput*>(opaque);
    if (self->error_number != 0) return AVERROR(self->error_number);
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(size)) {
        const ssize_t n = ::pwrite(self->fd.get(), buffer + done, static_cast<std::size_t>(size) - done,
                                   static_cast<off_t>(self->position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            self->error_number = errno;
            return AVERROR(self->error_number);
        }
        done += static_cast<std::size_t>(n);
    }
    self->position += done;
    self->size = std::max(self->size, self->position);
    return size;
}

std::int64_t FdOutput::seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<FdOutput*>(opaque);
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return static_cast<std::int64_t>(self->size);
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<std::int64_t>(self->position); break;
        case SEEK_END: base = static_cast<std::int64_t>(self->size); break;
        default: return AVERROR(EINVAL);
    }
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
        return AVERROR(EINVAL);
    }
    self->position = static_cast<std::uint64_t>(base + offset);
    return base + offset;
}

libav::IoContextPtr make_output_io(FdOutput& output) {
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) return nullptr;
    libav::IoContextPtr io(
        avio_alloc_context(buffer, kIoBufferBytes, 1, &output, nullptr, &FdOutput::write, &FdOutput::seek));
    if (!io) av_free(buffer);
    return io;
}

bool is_fragmented_mp4(const ReadOnlyFile& file) {
    Mp4Reader reader(file);
    bool fragmented = false;
    walk_boxes(reader, 0, file.size(), false, [&](const Mp4Box& box) {
        if (!box.is("moov")) return;
        walk_boxes(reader, box.payload, box.end, true, [&](const Mp4Box& child) {
            if (child.is("mvex")) fragmented = true;
        });
    });
    return fragmented;
}

std::uint64_t whole_fragments_end(const ReadOnlyFile& file) {
    Mp4Reader reader(file);
    std::uint64_t end = 0;
    walk_boxes(reader, 0, file.size(), false, [&](const Mp4Box& box) {
        if (!box.is("moof")) end = box.end;
    });
    return end;
}

bool is_finishing_file_name(std::string_view name) {
    return name.size() > 1 && name.front() == '.' && name.find(kFinishingMark) != std::string_view::npos;
}

Result<FinishedClip> finish_fragmented_clip(int dir_fd, const std::string& name,
                                            const std::function<void(const FinishedClip&)>& before_rename,
                                            std::int64_t bit_rate) {
    libav::quiet_logging();
    auto file = ReadOnlyFile::adopt(
        UniqueFd(::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)));
    if (!file) return fail(kClipNotFinishedText);
    if (!is_fragmented_mp4(*file)) return fail(kNotFragmentedText);
    const std::uint64_t end = whole_fragments_end(*file);
    auto input = open_fragments(std::move(*file), end);
    if (!input) return fail(kClipNotFinishedText);
    AVFormatContext* in = input->input.get();
    int video = -1;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        if (video < 0 && in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            video = static_cast<int>(i);
        } else {
            in->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    if (video < 0) return fail(kNoWholeFrameText);
    AVStream* in_stream = in->streams[video];

    auto temporary = create_finishing_file(dir_fd, name);
    if (!temporary) return fail(kClipNotFinishedText);
    auto remove_temporary = [&] { ::unlinkat(dir_fd, temporary->first.c_str(), 0); };
    auto failed = [&](const CopyOutput& copy) {
        remove_temporary();
        return fail(is_out_of_room(copy.file.error_number) ? kDiskFullText : kClipNotFinishedText);
    };

    CopyOutput copy;
    copy.file.fd = std::move(temporary->second);
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", nullptr) < 0 || out == nullptr) return failed(copy);
    copy.output.reset(out);
    copy.io = make_output_io(copy.file);
    if (!copy.io) return failed(copy);
    out->pb = copy.io.get();
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream* out_stream = avformat_new_stream(out, nullptr);
    if (out_stream == nullptr || avcodec_parameters_copy(out_stream->codecpar, in_stream->codecpar) < 0) {
        return failed(copy);
    }
    out_stream->codecpar->codec_tag = 0;
    // The same stream settings the encoder gives an ordinary clip.
    out_stream->time_base = in_stream->time_base;
    out_stream->avg_frame_rate = {15, 1};
    out_stream->sample_aspect_ratio = {1, 1};
    out_stream->codecpar->sample_aspect_ratio = {1, 1};
    if (bit_rate > 0) out_stream->codecpar->bit_rate = bit_rate;
    if (avformat_write_header(out, nullptr) < 0) return failed(copy);

    // Each frame is written once the next one is known: a fragment's reader
    // gives no frame its duration, so a frame lasts until the next one
    // starts, and the last one frame duration, as the encoder writes it.
    libav::PacketPtr packet(av_packet_alloc());
    libav::PacketPtr held(av_packet_alloc());
    if (!packet || !held) return failed(copy);
    const std::int64_t frame_duration = av_rescale_q(kFrameDuration100ns, {1, 10'000'000}, in_stream->time_base);
    bool holding = false;
    FinishedClip finished;
    std::int64_t first_dts = AV_NOPTS_VALUE;
    std::int64_t end_time = 0;
    auto write_held = [&](std::int64_t next_dts) {
        held->duration = next_dts != AV_NOPTS_VALUE ? next_dts - held->dts : frame_duration;
        end_time = held->dts + held->duration;
        held->stream_index = out_stream->index;
        held->pos = -1;
        av_packet_rescale_ts(held.get(), in_stream->time_base, out_stream->time_base);
        if (av_interleaved_write_frame(out, held.get()) < 0) return false;
        ++finished.frames;
        holding = false;
        return true;
    };
    for (;;) {
        if (av_read_frame(in, packet.get()) < 0) break;
        if (packet->stream_index != video) {
            av_packet_unref(packet.get());
            continue;
        }
        // A frame whose bytes are not all there ends the copy.
        if (packet->size <= 0 || (packet->flags & AV_PKT_FLAG_CORRUPT) || packet->dts == AV_NOPTS_VALUE ||
            (holding && packet->dts <= held->dts)) {
            av_packet_unref(packet.get());
            break;
        }
        if (first_dts == AV_NOPTS_VALUE) first_dts = packet->dts;
        if (holding && !write_held(packet->dts)) return failed(copy);
        av_packet_move_ref(held.get(), packet.get());
        holding = true;
    }
    if (holding && !write_held(AV_NOPTS_VALUE)) return failed(copy);
    if (finished.frames == 0) {
        remove_temporary();
        return fail(kNoWholeFrameText);
    }
    finished.duration_seconds = static_cast<double>(end_time - first_dts) * av_q2d(in_stream->time_base);
    if (av_write_trailer(out) < 0) return failed(copy);
    avio_flush(copy.io.get());
    if (copy.io->error < 0 || copy.file.error_number != 0) return failed(copy);
    if (::fsync(copy.file.fd.get()) != 0) {
        copy.file.error_number = errno;
        return failed(copy);
    }
    if (before_rename) before_rename(finished);
    if (::renameat(dir_fd, temporary->first.c_str(), dir_fd, name.c_str()) != 0) return failed(copy);
    // The rename itself reaches the disk with the folder.
    ::fsync(dir_fd);
    return finished;
}

}  // namespace brivon::media
