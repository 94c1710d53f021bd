#pragma once
// The one place that holds FFmpeg's objects: owning pointers that free each
// kind on every path, and the library's own console output turned off (the
// backend writes nothing to standard error on its own).

#include <cstddef>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace brivon::media::libav {

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
// An input context opened with avformat_open_input.
struct InputClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// An output context; its file, when open, is closed first (without a
// trailer: a file that was never finalized stays as written so far).
struct OutputFree {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
// A custom I/O context; its buffer may have been replaced by libavformat.
struct IoContextFree {
    void operator()(AVIOContext* context) const {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextFree>;

// Silences FFmpeg's log output for the whole process; safe to call often.
void quiet_logging();

// The largest single block FFmpeg may allocate. A damaged or hostile MP4 can
// claim tens of millions of samples in a few bytes, and the demuxer sizes
// its tables from that claim (2 GB for a 181-byte file); the claim now fails
// as the allocation it is. Our own clips need a few megabytes per block,
// and even an 8K frame of 16-bit samples needs 66 MB.
inline constexpr std::size_t kMaxLibavBlockBytes = 128 * 1024 * 1024;

// Applies kMaxLibavBlockBytes for the whole process (FFmpeg has only the
// one setting); safe to call often. Called before any file we did not
// write ourselves reaches the demuxer.
void bound_allocations();

// The answer of an AVIOContext seek callback over a source of `size` bytes
// now read at `position`: the size for AVSEEK_SIZE, else the new position
// (to be kept by the caller), or AVERROR(EINVAL) for a target outside
// 0..INT64_MAX or an unknown whence.
std::int64_t seek_answer(std::uint64_t position, std::uint64_t size, std::int64_t offset, int whence);

// True when whence asks only for the size, so the position stays.
bool asks_size(int whence);

// A reading context over our own byte source (opaque) with a buffer of
// buffer_bytes; empty when either cannot be allocated (nothing leaks).
IoContextPtr reading_context(void* opaque, int buffer_bytes, int (*read)(void*, std::uint8_t*, int),
                             std::int64_t (*seek)(void*, std::int64_t, int));

}  // namespace brivon::media::libav
