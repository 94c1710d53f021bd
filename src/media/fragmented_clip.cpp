#include "media/fragmented_clip.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "media/encoder.hpp"
#include "media/fragment_scan.hpp"
#include "media/mp4_boxes.hpp"

namespace brivon::media {

namespace {

constexpr std::string_view kFinishingMark = ".finishing-";
constexpr int kIoBufferBytes = 256 * 1024;

// The part of a file libavformat may read: the whole fragments only, so a
// fragment cut short is never seen, not even as a short frame.
// Bytes in memory, for libavformat to read the clip's header from the
// copy that was checked, never from the file again.
struct MemorySource {
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<MemorySource*>(opaque);
        if (self->position >= self->bytes.size()) return AVERROR_EOF;
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(size), self->bytes.size() - self->position);
        std::memcpy(buffer, self->bytes.data() + self->position, n);
        self->position += n;
        return static_cast<int>(n);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<MemorySource*>(opaque);
        const std::int64_t answer = libav::seek_answer(self->position, self->bytes.size(), offset, whence);
        if (answer >= 0 && !libav::asks_size(whence)) self->position = static_cast<std::uint64_t>(answer);
        return answer;
    }
};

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

// An MP4 demuxer over a byte source of our own: only the MP4 demuxer, and it
// opens no other file or address.
struct Demuxer {
    // Declared so that the input context goes first, then its I/O context.
    libav::IoContextPtr io;
    libav::InputPtr input;
};

template <class Source>
std::optional<Demuxer> open_demuxer(Source& source) {
    Demuxer out;
    out.io = libav::reading_context(&source, kIoBufferBytes, &Source::read, &Source::seek);
    if (!out.io) return std::nullopt;
    AVFormatContext* input = avformat_alloc_context();
    if (input == nullptr) return std::nullopt;
    input->pb = out.io.get();
    input->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    const int opened = avformat_open_input(&input, "", av_find_input_format("mp4"), &options);
    av_dict_free(&options);
    if (opened < 0) return std::nullopt;
    out.input.reset(input);
    return out;
}

// The one video stream of a demuxer, or nothing.
AVStream* video_stream(AVFormatContext* input) {
    AVStream* found = nullptr;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (found != nullptr) return nullptr;
        found = input->streams[i];
    }
    return found;
}

// A running SHA-256 over frames, each as its size and then its bytes, so
// that the copy can be compared with what was taken.
class FrameDigest {
public:
    void add(std::span<const std::uint8_t> frame) {
        const std::uint64_t size = frame.size();
        std::uint8_t prefix[8];
        for (int i = 0; i < 8; ++i) prefix[i] = static_cast<std::uint8_t>(size >> (56 - 8 * i));
        sha_.update(prefix);
        sha_.update(frame);
        ++count_;
    }
    std::int64_t count() const { return count_; }
    Digest finish() { return sha_.finish(); }

private:
    seal::openssl::Sha256 sha_;
    std::int64_t count_ = 0;
};

// Whether the finished file holds exactly the frames taken, in order: its
// own demuxer's packets against the digest of what was written.
bool holds_frames(int fd, std::int64_t frames, const Digest& expected) {
    auto file = ReadOnlyFile::adopt(UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)));
    if (!file) return false;
    BoundedSource source{std::move(*file), 0, 0};
    source.end = source.file.size();
    auto demuxer = open_demuxer(source);
    if (!demuxer) return false;
    AVStream* stream = video_stream(demuxer->input.get());
    if (stream == nullptr) return false;
    libav::PacketPtr packet(av_packet_alloc());
    if (!packet) return false;
    FrameDigest read_back;
    while (av_read_frame(demuxer->input.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream->index)
            read_back.add({packet->data, static_cast<std::size_t>(packet->size)});
        av_packet_unref(packet.get());
        if (read_back.count() > frames) return false;
    }
    return read_back.count() == frames && read_back.finish() == expected;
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
    if (self->record != nullptr) self->record->wrote(self->position, {buffer, done});
    self->position += done;
    self->size = std::max(self->size, self->position);
    return size;
}

std::int64_t FdOutput::seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<FdOutput*>(opaque);
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return static_cast<std::int64_t>(self->size);
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<std::int64_t>(self->position);
            break;
        case SEEK_END:
            base = static_cast<std::int64_t>(self->size);
            break;
        default:
            return AVERROR(EINVAL);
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

bool is_finishing_file_name(std::string_view name) {
    return name.size() > 1 && name.front() == '.' && name.find(kFinishingMark) != std::string_view::npos;
}

std::string damaged_clip_name(std::string_view name, int attempt) {
    std::string_view stem = name;
    if (stem.ends_with(".mp4")) stem.remove_suffix(4);
    std::string out(stem);
    out += ".damaged";
    if (attempt > 0) out += "-" + std::to_string(attempt + 1);
    out += ".mp4";
    return out;
}

namespace {

// Gives the clip a second name beside it, so that it stays when the
// finished clip takes its name. The same file under that name already (an
// earlier finishing that was cut short) counts as done.
std::optional<std::string> keep_aside(int dir_fd, const std::string& name, int clip_fd) {
    struct stat clip {};
    if (::fstat(clip_fd, &clip) != 0) return std::nullopt;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = damaged_clip_name(name, attempt);
        if (::linkat(dir_fd, name.c_str(), dir_fd, aside.c_str(), 0) == 0) return aside;
        if (errno != EEXIST) return std::nullopt;
        struct stat there {};
        if (::fstatat(dir_fd, aside.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == clip.st_dev &&
            there.st_ino == clip.st_ino) {
            return aside;
        }
    }
    return std::nullopt;
}

}  // namespace

Result<FinishedClip> finish_fragmented_clip(int dir_fd, const std::string& name, const FinishOptions& options) {
    libav::quiet_logging();
    libav::bound_allocations();
    auto file = ReadOnlyFile::adopt(
        UniqueFd(::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)));
    if (!file) return fail(kClipNotFinishedText);
    if (!is_fragmented_mp4(*file)) return fail(kNotFragmentedText);
    WriteRecord* record = options.written;
    auto scan = FragmentScan::open(*file, record != nullptr);
    if (!scan) return fail(record != nullptr ? kClipChangedText : kNotUnderstoodText);
    std::size_t next_range = 0;
    // With a record, each piece read must be the one written, in order.
    auto as_written = [&](std::uint64_t start, std::span<const std::uint8_t> bytes) {
        if (record == nullptr) return true;
        const auto& ranges = record->ranges();
        if (!record->usable() || next_range >= ranges.size()) return false;
        const std::uint64_t range_start = next_range == 0 ? 0 : ranges[next_range - 1].end;
        const auto& range = ranges[next_range++];
        return range_start == start && range.end == start + bytes.size() &&
               seal::openssl::sha256(bytes) == range.digest;
    };
    if (!as_written(0, scan->header().bytes)) return fail(kClipChangedText);

    // The stream's settings come from the header as it was checked.
    MemorySource header{scan->header().bytes, 0};
    auto demuxer = open_demuxer(header);
    if (!demuxer) return fail(kNotUnderstoodText);
    AVStream* in_stream = video_stream(demuxer->input.get());
    if (in_stream == nullptr || in_stream->time_base.num <= 0 || in_stream->time_base.den <= 0) {
        return fail(kNotUnderstoodText);
    }

    auto temporary = create_finishing_file(dir_fd, name);
    if (!temporary) return fail(kClipNotFinishedText);
    auto remove_temporary = [&] { ::unlinkat(dir_fd, temporary->first.c_str(), 0); };

    CopyOutput copy;
    copy.file.fd = std::move(temporary->second);
    // The head holds the "mdat" size that the writer fills in at the end.
    WriteRecord copy_record(4096);
    if (record != nullptr) copy.file.record = &copy_record;
    bool writing = true;  // false once the copy found no room, or failed
    auto copy_failed = [&] {
        writing = false;
        return false;
    };
    AVFormatContext* out = nullptr;
    AVStream* out_stream = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", nullptr) < 0 || out == nullptr) {
        copy_failed();
    } else {
        copy.output.reset(out);
        copy.io = make_output_io(copy.file);
        out_stream = copy.io ? avformat_new_stream(out, nullptr) : nullptr;
        if (out_stream == nullptr || avcodec_parameters_copy(out_stream->codecpar, in_stream->codecpar) < 0) {
            copy_failed();
        } else {
            out->pb = copy.io.get();
            out->flags |= AVFMT_FLAG_CUSTOM_IO;
            out_stream->codecpar->codec_tag = 0;
            // The same stream settings the encoder gives an ordinary clip.
            out_stream->time_base = in_stream->time_base;
            out_stream->avg_frame_rate = {15, 1};
            out_stream->sample_aspect_ratio = {1, 1};
            out_stream->codecpar->sample_aspect_ratio = {1, 1};
            if (options.bit_rate > 0) out_stream->codecpar->bit_rate = options.bit_rate;
            if (avformat_write_header(out, nullptr) < 0) copy_failed();
        }
    }

    // Each frame is written once the next one is known: a frame lasts until
    // the next one starts, and the last one as its fragment says.
    libav::PacketPtr held(av_packet_alloc());
    if (!held) copy_failed();
    bool holding = false;
    FinishedClip finished;
    FrameDigest taken;
    std::int64_t first_dts = AV_NOPTS_VALUE;
    std::int64_t end_time = 0;
    auto write_held = [&](std::int64_t next_dts) {
        if (next_dts != AV_NOPTS_VALUE) held->duration = next_dts - held->dts;
        end_time = held->dts + held->duration;
        holding = false;
        if (!writing) return;
        held->stream_index = out_stream->index;
        held->pos = -1;
        av_packet_rescale_ts(held.get(), in_stream->time_base, out_stream->time_base);
        if (av_interleaved_write_frame(out, held.get()) < 0) copy_failed();
    };
    while (auto fragment = scan->next()) {
        if (!as_written(fragment->start, fragment->bytes)) {
            remove_temporary();
            return fail(kClipChangedText);
        }
        for (const auto& sample : fragment->samples) {
            const std::span<const std::uint8_t> bytes(fragment->bytes.data() + sample.offset, sample.size);
            if (holding) write_held(sample.dts);
            if (first_dts == AV_NOPTS_VALUE) first_dts = sample.dts;
            taken.add(bytes);
            ++finished.frames;
            if (!held || av_new_packet(held.get(), static_cast<int>(sample.size)) < 0) {
                copy_failed();
                continue;
            }
            std::memcpy(held->data, bytes.data(), bytes.size());
            held->dts = sample.dts;
            held->pts = sample.pts;
            held->duration = sample.duration;
            if (sample.key) held->flags |= AV_PKT_FLAG_KEY;
            holding = true;
        }
    }
    if (holding) write_held(AV_NOPTS_VALUE);
    const bool all_understood = !scan->skipped_bytes();
    if (record != nullptr && (!all_understood || scan->cut_short() || next_range != record->ranges().size())) {
        remove_temporary();
        return fail(kClipChangedText);
    }
    if (finished.frames == 0) {
        remove_temporary();
        return fail(all_understood ? kNoWholeFrameText : kNotUnderstoodText);
    }
    finished.duration_seconds = static_cast<double>(end_time - first_dts) * av_q2d(in_stream->time_base);

    if (writing && av_write_trailer(out) < 0) copy_failed();
    if (writing) {
        avio_flush(copy.io.get());
        if (copy.io->error < 0 || copy.file.error_number != 0) copy_failed();
    }
    if (writing && ::fsync(copy.file.fd.get()) != 0) {
        copy.file.error_number = errno;
        copy_failed();
    }
    if (!writing) {
        remove_temporary();
        const bool no_room = is_out_of_room(copy.file.error_number);
        // A clip that was checked against what was written stays as it lies,
        // a fragmented clip that plays, when there is no room for its copy.
        if (no_room && record != nullptr) {
            const auto digest = record->whole_digest();
            if (!digest) return fail(kClipChangedText);
            finished.written = WrittenDigest{*digest, record->end()};
            finished.kept_fragmented = true;
            return finished;
        }
        return fail(no_room ? kDiskFullText : kClipNotFinishedText);
    }
    // The copy must hold every frame taken before it may stand for the clip.
    if (!holds_frames(copy.file.fd.get(), finished.frames, taken.finish())) {
        remove_temporary();
        return fail(kClipNotFinishedText);
    }
    if (record != nullptr) {
        const auto digest = copy_record.check_file(copy.file.fd.get());
        if (!digest) {
            remove_temporary();
            return fail(kClipChangedText);
        }
        finished.written = WrittenDigest{*digest, copy_record.end()};
    }
    if (!all_understood) {
        finished.kept_aside = keep_aside(dir_fd, name, file->fd());
        if (!finished.kept_aside) {
            remove_temporary();
            return fail(kClipNotFinishedText);
        }
    }
    if (options.before_rename) options.before_rename(finished);
    if (::renameat(dir_fd, temporary->first.c_str(), dir_fd, name.c_str()) != 0) {
        remove_temporary();
        return fail(kClipNotFinishedText);
    }
    // The rename itself reaches the disk with the folder.
    ::fsync(dir_fd);
    return finished;
}

}  // namespace brivon::media
