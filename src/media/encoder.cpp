#include "media/encoder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <deque>
#include <string_view>
#include <vector>

#include "media/fragmented_clip.hpp"
#include "media/libav.hpp"
#include "media/nv12.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace brivon::media {

namespace {

// Clip times count 100-nanosecond units, as the frame timing is given.
constexpr AVRational kTimeBase{1, 10'000'000};

// Fragments are cut by hand, one per frame ("frag_custom"); the header
// carries an index without samples ("empty_moov"); each fragment's sample
// offsets count from its own "moof" ("default_base_moof"), so a fragment
// reads the same wherever the file was cut.
constexpr char kFragmentFlags[] = "frag_custom+empty_moov+default_base_moof";

// The file of a crash-safe clip, written through our own descriptor.
struct Fragments {
    UniqueFd dir;
    std::string name;
    FdOutput file;
    // What went into the file: the header, then each fragment. The finish
    // checks the file against it, since others may write into it meanwhile.
    WriteRecord written;
    libav::IoContextPtr io;
    std::int64_t stored_frames = 0;
    std::uint64_t stored_bytes = 0;      // where the last whole fragment ends
    std::deque<std::int64_t> given_pts;  // of the frames the encoder still holds

    // Drops the bytes of a fragment that was cut short by a failed write,
    // so that the file ends with a whole frame. Needs no room on the disk.
    // The failed write itself may have put part of its bytes down.
    void cut_back() { (void)::ftruncate(file.fd.get(), static_cast<off_t>(stored_bytes)); }
    bool out_of_room() const { return is_out_of_room(file.error_number); }
};

}  // namespace

struct ClipEncoder::State {
    // Declared first so that it goes last: the output context writes into it.
    std::unique_ptr<Fragments> fragments;
    libav::OutputPtr output;
    libav::CodecContextPtr codec;
    libav::FramePtr frame;
    libav::PacketPtr packet;
    AVStream* stream = nullptr;
    std::vector<std::uint8_t> nv12;  // conversion buffer for write_bgra
    int width = 0;
    int height = 0;
    std::int64_t frames = 0;
    std::int64_t last_index = -1;

    ~State() {
        // The descriptor of a crash-safe clip is ours, not libavformat's.
        if (fragments && output) output->pb = nullptr;
    }

    // Moves every finished packet into the file; a crash-safe clip hands
    // each one to the system as a fragment of its own.
    bool drain() {
        for (;;) {
            const int received = avcodec_receive_packet(codec.get(), packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
            if (received < 0) return false;
            // Every frame lasts one frame duration; the muxer needs it for
            // the last one, or the clip would end a frame early. A fragment's
            // frame lasts until the next frame given (x264 holds one frame
            // back, so that one is known), as the ordinary index makes a
            // frame last when frame numbers leave a gap.
            packet->duration = kFrameDuration100ns;
            if (fragments) {
                while (!fragments->given_pts.empty() && fragments->given_pts.front() <= packet->pts) {
                    fragments->given_pts.pop_front();
                }
                if (!fragments->given_pts.empty()) packet->duration = fragments->given_pts.front() - packet->pts;
            }
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (!fragments) {
                if (av_interleaved_write_frame(output.get(), packet.get()) < 0) return false;
                continue;
            }
            const bool written = av_write_frame(output.get(), packet.get()) >= 0;
            av_packet_unref(packet.get());
            if (!written || !store_fragment()) return false;
        }
    }

    // Writes the fragment of the frames given since the last one and hands
    // it to the system.
    bool store_fragment() {
        if (av_write_frame(output.get(), nullptr) < 0) return false;
        avio_flush(output->pb);
        if (output->pb->error < 0 || fragments->file.error_number != 0) return false;
        fragments->written.mark();
        ++fragments->stored_frames;
        fragments->stored_bytes = fragments->file.size;
        return true;
    }

    bool encode(const AVFrame* input) { return avcodec_send_frame(codec.get(), input) >= 0 && drain(); }

    // Frees the codec and closes the file as it is.
    void release() {
        codec.reset();
        if (fragments && output) output->pb = nullptr;
        output.reset();
        frame.reset();
        packet.reset();
        stream = nullptr;
        fragments.reset();
    }

    // Starts the crash-safe file at path: a fresh file, locked, whose
    // header reaches the system before the first frame comes.
    bool open_fragments(const std::filesystem::path& path) {
        auto own = std::make_unique<Fragments>();
        const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
        own->dir = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        own->name = path.filename().native();
        if (!own->dir || own->name.empty()) return false;
        own->file.fd = UniqueFd(
            ::openat(own->dir.get(), own->name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!own->file.fd) return false;
        fragments = std::move(own);
        fragments->file.record = &fragments->written;
        if (::flock(fragments->file.fd.get(), LOCK_EX) != 0) return false;
        fragments->io = make_output_io(fragments->file);
        if (!fragments->io) return false;
        output->pb = fragments->io.get();
        output->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", kFragmentFlags, 0);
        const int written = avformat_write_header(output.get(), &options);
        av_dict_free(&options);
        if (written < 0) return false;
        avio_flush(output->pb);
        if (output->pb->error < 0 || fragments->file.error_number != 0) return false;
        fragments->written.mark();
        fragments->stored_bytes = fragments->file.size;
        return true;
    }

    // Removes the crash-safe file: it holds no frame, so nothing in it plays.
    void remove_fragments() {
        if (fragments) ::unlinkat(fragments->dir.get(), fragments->name.c_str(), 0);
    }
};

namespace {
// Rate-distortion mode decision and trellis quantisation in every decision,
// beyond what preset veryfast does (encoder.hpp says why).
constexpr std::string_view kIntraDecisions = "subme=7:trellis=2";
}  // namespace

std::string x264_options(const EncoderTuning& tuning) {
    char tolerance[32];
    const auto [end, conversion] = std::to_chars(tolerance, tolerance + sizeof tolerance, tuning.rate_tolerance);
    if (!(tuning.rate_tolerance > 0) || conversion != std::errc{}) return {};
    std::string options = "ratetol=" + std::string(tolerance, end) + ":" + std::string(kIntraDecisions);
    if (!tuning.extra_options.empty()) options += ":" + tuning.extra_options;
    return options;
}

ClipEncoder::ClipEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
ClipEncoder::ClipEncoder(ClipEncoder&&) noexcept = default;
ClipEncoder& ClipEncoder::operator=(ClipEncoder&&) noexcept = default;
ClipEncoder::~ClipEncoder() = default;

int ClipEncoder::width() const { return state_ ? state_->width : 0; }
std::int64_t ClipEncoder::frames_stored() const {
    return state_ && state_->fragments ? state_->fragments->stored_frames : 0;
}
std::uint64_t ClipEncoder::stored_bytes() const {
    return state_ && state_->fragments ? state_->fragments->stored_bytes : 0;
}
int ClipEncoder::height() const { return state_ ? state_->height : 0; }
std::int64_t ClipEncoder::frames_written() const { return state_ ? state_->frames : 0; }
std::optional<WrittenDigest> ClipEncoder::written() const { return written_; }

Result<ClipEncoder> ClipEncoder::open(const std::filesystem::path& path, int width, int height, std::int64_t bit_rate,
                                      const EncoderTuning& tuning, ClipLayout layout) {
    libav::quiet_logging();
    // A clip replaces whatever file was there; a folder is never removed.
    ::unlink(path.c_str());
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0 || bit_rate <= 0) return fail(kClipNotCreated);

    auto state = std::make_unique<State>();
    state->width = width;
    state->height = height;

    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "mp4", nullptr) < 0 || output == nullptr) {
        return fail(kClipNotCreated);
    }
    state->output.reset(output);

    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (x264 == nullptr) return fail(kClipNotCreated);
    state->codec.reset(avcodec_alloc_context3(x264));
    AVCodecContext* codec = state->codec.get();
    if (codec == nullptr) return fail(kClipNotCreated);
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = AV_PIX_FMT_NV12;
    codec->time_base = kTimeBase;
    codec->framerate = {kClipFramesPerSecond, 1};
    const bool shareable = layout == ClipLayout::Shareable;
    codec->gop_size = shareable ? kShareableKeyFrameFrames : 1;  // a clip: every frame a key frame
    codec->max_b_frames = shareable ? 2 : 0;
    codec->bit_rate = bit_rate;
    if (shareable) {
        // Peaks of at most half again the rate over two seconds keep the
        // file's size within reach of rate x length.
        codec->rc_max_rate = bit_rate + bit_rate / 2;
        codec->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(bit_rate * 2, INT32_MAX));
    }
    codec->sample_aspect_ratio = {1, 1};
    codec->field_order = AV_FIELD_PROGRESSIVE;
    // The colours are bgra_to_nv12's: BT.601 weights, limited range.
    codec->colorspace = AVCOL_SPC_SMPTE170M;
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->thread_count = tuning.threads;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (av_opt_set(codec->priv_data, "preset", tuning.preset.c_str(), 0) < 0) return fail(kClipNotCreated);
    if (!tuning.tune.empty() && av_opt_set(codec->priv_data, "tune", tuning.tune.c_str(), 0) < 0) {
        return fail(kClipNotCreated);
    }
    const std::string options = x264_options(tuning);
    if (options.empty() || av_opt_set(codec->priv_data, "x264-params", options.c_str(), 0) < 0) {
        return fail(kClipNotCreated);
    }
    if (shareable && av_opt_set(codec->priv_data, "profile", "high", 0) < 0) return fail(kClipNotCreated);
    if (avcodec_open2(codec, x264, nullptr) < 0) return fail(kClipNotCreated);

    state->stream = avformat_new_stream(output, nullptr);
    if (state->stream == nullptr) return fail(kClipNotCreated);
    if (avcodec_parameters_from_context(state->stream->codecpar, codec) < 0) return fail(kClipNotCreated);
    state->stream->time_base = kTimeBase;
    state->stream->avg_frame_rate = {kClipFramesPerSecond, 1};
    state->stream->sample_aspect_ratio = {1, 1};

    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->frame || !state->packet) return fail(kClipNotCreated);
    state->frame->format = AV_PIX_FMT_NV12;
    state->frame->width = width;
    state->frame->height = height;
    state->frame->color_range = AVCOL_RANGE_MPEG;
    state->frame->colorspace = AVCOL_SPC_SMPTE170M;
    if (av_frame_get_buffer(state->frame.get(), 0) < 0) return fail(kClipNotCreated);

    if (layout == ClipLayout::CrashSafe) {
        if (!state->open_fragments(path)) {
            state->remove_fragments();
            return fail(kClipNotCreated);
        }
        return ClipEncoder(std::move(state));
    }

    // "file:" keeps the path a path: no other protocol is ever chosen by
    // what the name looks like.
    const std::string url = "file:" + path.string();
    if (avio_open(&output->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) return fail(kClipNotCreated);
    // Moving the index to the front reads the file back by this name.
    av_freep(&output->url);
    output->url = av_strdup(url.c_str());
    if (output->url == nullptr) return fail(kClipNotCreated);
    AVDictionary* muxer_options = nullptr;
    if (shareable) {
        av_dict_set(&muxer_options, "movflags", "+faststart", 0);
        // Players and sites that re-encode expect the usual 90 kHz clock
        // rather than the clips' 100-nanosecond one; frame times land on
        // whole ticks (6,000 a frame).
        av_dict_set(&muxer_options, "video_track_timescale", "90000", 0);
    }
    const int header = avformat_write_header(output, &muxer_options);
    av_dict_free(&muxer_options);
    if (header < 0) return fail(kClipNotCreated);
    return ClipEncoder(std::move(state));
}

Result<void> ClipEncoder::write_nv12(std::span<const std::uint8_t> frame, std::int64_t index) {
    if (!state_ || !state_->codec) return fail(kFrameNotWritten);
    State& s = *state_;
    if (frame.size() < nv12_frame_bytes(s.width, s.height) || index <= s.last_index ||
        index > INT64_MAX / kFrameDuration100ns) {
        return fail(kFrameNotWritten);
    }
    if (av_frame_make_writable(s.frame.get()) < 0) {
        s.release();
        return fail(kFrameNotWritten);
    }
    const std::uint8_t* luma = frame.data();
    const std::uint8_t* chroma = luma + static_cast<std::size_t>(s.width) * s.height;
    av_image_copy_plane(s.frame->data[0], s.frame->linesize[0], luma, s.width, s.width, s.height);
    av_image_copy_plane(s.frame->data[1], s.frame->linesize[1], chroma, s.width, s.width, s.height / 2);
    s.frame->pts = index * kFrameDuration100ns;
    if (s.fragments) s.fragments->given_pts.push_back(s.frame->pts);
    if (!s.encode(s.frame.get())) {
        const bool out_of_room = s.fragments && s.fragments->out_of_room();
        if (s.fragments) s.fragments->cut_back();
        s.release();
        return fail(out_of_room ? kClipDiskFull : kFrameNotWritten);
    }
    s.last_index = index;
    ++s.frames;
    return {};
}

Result<void> ClipEncoder::write_bgra(const BgraView& image, std::int64_t index) {
    if (!state_ || !state_->codec) return fail(kFrameNotWritten);
    State& s = *state_;
    if (image.width != s.width || image.height != s.height) return fail(kFrameNotWritten);
    s.nv12.resize(nv12_frame_bytes(s.width, s.height));
    if (!bgra_to_nv12(image, s.nv12)) return fail(kFrameNotWritten);
    return write_nv12(s.nv12, index);
}

Result<void> ClipEncoder::finalize() {
    if (!state_ || !state_->codec) return fail(kClipNotCompleted);
    State& s = *state_;
    if (s.fragments) return finalize_fragments();
    bool ok = s.frames > 0 && s.encode(nullptr);
    if (ok) ok = av_write_trailer(s.output.get()) >= 0;
    if (ok) ok = avio_closep(&s.output->pb) >= 0;
    s.release();
    if (!ok) return fail(kClipNotCompleted);
    return {};
}

Result<void> ClipEncoder::finalize_fragments() {
    State& s = *state_;
    Fragments& fragments = *s.fragments;
    if (s.frames > 0 && !s.encode(nullptr)) {
        const bool out_of_room = fragments.out_of_room();
        fragments.cut_back();
        s.release();
        return fail(out_of_room ? kClipDiskFull : kClipNotCompleted);
    }
    if (fragments.stored_frames == 0) {
        s.remove_fragments();
        s.release();
        return fail(kClipNotCompleted);
    }
    // The fragmented file stays locked until the finished clip has replaced
    // it, so a recovery elsewhere never takes it for an interrupted one.
    FinishOptions options;
    options.bit_rate = s.codec->bit_rate;
    options.written = &fragments.written;
    auto finished = finish_fragmented_clip(fragments.dir.get(), fragments.name, options);
    s.release();
    if (!finished) {
        const std::string& why = finished.error().code;
        return fail(why == kDiskFullText.code      ? kClipDiskFull
                    : why == kClipChangedText.code ? kClipChanged
                                                   : kClipNotCompleted);
    }
    written_ = finished->written;
    return {};
}

}  // namespace brivon::media
