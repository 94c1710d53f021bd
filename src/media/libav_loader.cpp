// FFmpeg opened on first use rather than when the program starts.
//
// libavcodec, libavformat, libavutil and libswscale pull about sixty
// further libraries (codecs, network protocols, hardware back ends) into
// any process that links them; loading and relocating those delays every
// start of the program and keeps their pages in memory while nothing
// records or reads a clip. So the program does not link them: each FFmpeg
// function it calls is defined here with FFmpeg's own declaration (the
// headers are included, so a signature that drifts from the library's
// fails to compile) and forwards to the library, opened with dlopen the
// first time one of its functions is called, from whichever thread.
//
// A library that cannot be opened ends the program with a line on standard
// error: the installed package depends on these libraries, and no caller
// could carry on without them.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

enum class Library { Avutil, Avcodec, Avformat, Swscale };

// The file names of the libraries these headers describe.
const char* file_name(Library library) {
    switch (library) {
        case Library::Avutil:
            return "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
        case Library::Avcodec:
            return "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
        case Library::Avformat:
            return "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
        case Library::Swscale:
            return "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
    }
    return "";
}

[[noreturn]] void cannot_load(const char* what) {
    const char* reason = dlerror();
    std::fprintf(stderr, "Brivon could not load %s: %s\n", what, reason != nullptr ? reason : "not found");
    std::abort();
}

void* open_library(Library library) {
    void* handle = dlopen(file_name(library), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) cannot_load(file_name(library));
    return handle;
}

// Each library is opened once; the handle is kept for the process's life.
void* handle_of(Library library) {
    switch (library) {
        case Library::Avutil: {
            static void* const handle = open_library(Library::Avutil);
            return handle;
        }
        case Library::Avcodec: {
            static void* const handle = open_library(Library::Avcodec);
            return handle;
        }
        case Library::Avformat: {
            static void* const handle = open_library(Library::Avformat);
            return handle;
        }
        case Library::Swscale: {
            static void* const handle = open_library(Library::Swscale);
            return handle;
        }
    }
    std::abort();
}

template <typename Function>
Function* resolve(Library library, const char* name) {
    void* symbol = dlsym(handle_of(library), name);
    if (symbol == nullptr) cannot_load(name);
    // dlsym answers data and function addresses alike; POSIX guarantees
    // the conversion back to the function's type.
    return reinterpret_cast<Function*>(symbol);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

}  // namespace

// Defines FFmpeg's function NAME: its address is looked up once, on the
// first call. Hidden, so that the libraries' calls among themselves never
// come through here (the program exports its own symbols for GTK).
// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define BRIVON_LIBAV_FORWARD(library, result, name, parameters, arguments)             \
    extern "C" __attribute__((visibility("hidden"))) result name parameters {          \
        static auto* const real = resolve<result parameters>(Library::library, #name); \
        return real arguments;                                                         \
    }

BRIVON_LIBAV_FORWARD(Avutil, void, av_dict_free, (AVDictionary * *m), (m))
BRIVON_LIBAV_FORWARD(Avutil, int, av_dict_set, (AVDictionary * *pm, const char* key, const char* value, int flags),
                     (pm, key, value, flags))
BRIVON_LIBAV_FORWARD(Avformat, const AVInputFormat*, av_find_input_format, (const char* short_name), (short_name))
BRIVON_LIBAV_FORWARD(Avutil, AVFrame*, av_frame_alloc, (void), ())
BRIVON_LIBAV_FORWARD(Avutil, void, av_frame_free, (AVFrame * *frame), (frame))
BRIVON_LIBAV_FORWARD(Avutil, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
BRIVON_LIBAV_FORWARD(Avutil, int, av_frame_make_writable, (AVFrame * frame), (frame))
BRIVON_LIBAV_FORWARD(Avutil, void, av_frame_unref, (AVFrame * frame), (frame))
BRIVON_LIBAV_FORWARD(Avutil, void, av_free, (void* ptr), (ptr))
BRIVON_LIBAV_FORWARD(Avutil, void, av_freep, (void* ptr), (ptr))
BRIVON_LIBAV_FORWARD(Avutil, void, av_image_copy_plane,
                     (uint8_t * dst, int dst_linesize, const uint8_t* src, int src_linesize, int bytewidth, int height),
                     (dst, dst_linesize, src, src_linesize, bytewidth, height))
BRIVON_LIBAV_FORWARD(Avformat, int, av_interleaved_write_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
BRIVON_LIBAV_FORWARD(Avutil, void, av_log_set_level, (int level), (level))
BRIVON_LIBAV_FORWARD(Avutil, void*, av_malloc, (size_t size), (size))
BRIVON_LIBAV_FORWARD(Avutil, void, av_max_alloc, (size_t max), (max))
BRIVON_LIBAV_FORWARD(Avcodec, int, av_new_packet, (AVPacket * pkt, int size), (pkt, size))
BRIVON_LIBAV_FORWARD(Avutil, int, av_opt_set, (void* obj, const char* name, const char* val, int search_flags),
                     (obj, name, val, search_flags))
BRIVON_LIBAV_FORWARD(Avcodec, AVPacket*, av_packet_alloc, (void), ())
BRIVON_LIBAV_FORWARD(Avcodec, void, av_packet_free, (AVPacket * *pkt), (pkt))
BRIVON_LIBAV_FORWARD(Avcodec, void, av_packet_rescale_ts, (AVPacket * pkt, AVRational tb_src, AVRational tb_dst),
                     (pkt, tb_src, tb_dst))
BRIVON_LIBAV_FORWARD(Avcodec, void, av_packet_unref, (AVPacket * pkt), (pkt))
BRIVON_LIBAV_FORWARD(Avformat, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
BRIVON_LIBAV_FORWARD(Avutil, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))
BRIVON_LIBAV_FORWARD(Avformat, int, av_seek_frame,
                     (AVFormatContext * s, int stream_index, int64_t timestamp, int flags),
                     (s, stream_index, timestamp, flags))
BRIVON_LIBAV_FORWARD(Avutil, char*, av_strdup, (const char* s), (s))
BRIVON_LIBAV_FORWARD(Avformat, int, av_write_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
BRIVON_LIBAV_FORWARD(Avformat, int, av_write_trailer, (AVFormatContext * s), (s))
BRIVON_LIBAV_FORWARD(Avcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
BRIVON_LIBAV_FORWARD(Avcodec, const AVCodec*, avcodec_find_decoder, (AVCodecID id), (id))
BRIVON_LIBAV_FORWARD(Avcodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
BRIVON_LIBAV_FORWARD(Avcodec, void, avcodec_flush_buffers, (AVCodecContext * avctx), (avctx))
BRIVON_LIBAV_FORWARD(Avcodec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
BRIVON_LIBAV_FORWARD(Avcodec, int, avcodec_open2,
                     (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options), (avctx, codec, options))
BRIVON_LIBAV_FORWARD(Avcodec, int, avcodec_parameters_copy, (AVCodecParameters * dst, const AVCodecParameters* src),
                     (dst, src))
BRIVON_LIBAV_FORWARD(Avcodec, int, avcodec_parameters_from_context,
                     (AVCodecParameters * par, const AVCodecContext* codec), (par, codec))
BRIVON_LIBAV_FORWARD(Avcodec, int, avcodec_parameters_to_context,
                     (AVCodecContext * codec, const AVCodecParameters* par), (codec, par))
BRIVON_LIBAV_FORWARD(Avcodec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame), (avctx, frame))
BRIVON_LIBAV_FORWARD(Avcodec, int, avcodec_receive_packet, (AVCodecContext * avctx, AVPacket* avpkt), (avctx, avpkt))
BRIVON_LIBAV_FORWARD(Avcodec, int, avcodec_send_frame, (AVCodecContext * avctx, const AVFrame* frame), (avctx, frame))
BRIVON_LIBAV_FORWARD(Avcodec, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt), (avctx, avpkt))
BRIVON_LIBAV_FORWARD(Avformat, AVFormatContext*, avformat_alloc_context, (void), ())
BRIVON_LIBAV_FORWARD(Avformat, int, avformat_alloc_output_context2,
                     (AVFormatContext * *ctx, const AVOutputFormat* oformat, const char* format_name,
                      const char* filename),
                     (ctx, oformat, format_name, filename))
BRIVON_LIBAV_FORWARD(Avformat, void, avformat_close_input, (AVFormatContext * *s), (s))
BRIVON_LIBAV_FORWARD(Avformat, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options),
                     (ic, options))
BRIVON_LIBAV_FORWARD(Avformat, void, avformat_free_context, (AVFormatContext * s), (s))
BRIVON_LIBAV_FORWARD(Avformat, AVStream*, avformat_new_stream, (AVFormatContext * s, const AVCodec* c), (s, c))
BRIVON_LIBAV_FORWARD(Avformat, int, avformat_open_input,
                     (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
                     (ps, url, fmt, options))
BRIVON_LIBAV_FORWARD(Avformat, int, avformat_write_header, (AVFormatContext * s, AVDictionary** options), (s, options))
BRIVON_LIBAV_FORWARD(Avformat, AVIOContext*, avio_alloc_context,
                     (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                      int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                      int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                      int64_t (*seek)(void* opaque, int64_t offset, int whence)),
                     (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
BRIVON_LIBAV_FORWARD(Avformat, int, avio_closep, (AVIOContext * *s), (s))
BRIVON_LIBAV_FORWARD(Avformat, void, avio_context_free, (AVIOContext * *s), (s))
BRIVON_LIBAV_FORWARD(Avformat, void, avio_flush, (AVIOContext * s), (s))
BRIVON_LIBAV_FORWARD(Avformat, int, avio_open, (AVIOContext * *s, const char* url, int flags), (s, url, flags))
BRIVON_LIBAV_FORWARD(Swscale, void, sws_freeContext, (SwsContext * swsContext), (swsContext))
BRIVON_LIBAV_FORWARD(Swscale, SwsContext*, sws_getCachedContext,
                     (SwsContext * context, int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                      AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
                      const double* param),
                     (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
BRIVON_LIBAV_FORWARD(Swscale, const int*, sws_getCoefficients, (int colorspace), (colorspace))
BRIVON_LIBAV_FORWARD(Swscale, int, sws_scale,
                     (SwsContext * c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
                      int srcSliceH, uint8_t* const dst[], const int dstStride[]),
                     (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))
BRIVON_LIBAV_FORWARD(Swscale, int, sws_setColorspaceDetails,
                     (SwsContext * c, const int inv_table[4], int srcRange, const int table[4], int dstRange,
                      int brightness, int contrast, int saturation),
                     (c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation))
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
