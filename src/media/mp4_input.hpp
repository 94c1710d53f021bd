#pragma once
// An MP4 file opened for demuxing: libavformat reads it through our own
// descriptor, so no protocol or name-based lookup is ever involved, and the
// MP4 demuxer opens no other file or address. Internal to the media folder;
// the frame reader and the time-lapse remux use it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "media/libav.hpp"
#include "media/read_only_file.hpp"

namespace brivon::media {

// The file position libavformat reads from.
struct Mp4FileSource {
    ReadOnlyFile file;
    std::uint64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
};

struct Mp4Input {
    // Declared in this order so that the input context goes first, then the
    // I/O context it reads from, then the file.
    std::unique_ptr<Mp4FileSource> source;
    libav::IoContextPtr io;
    libav::InputPtr input;
    int video_stream = -1;  // the first video stream, as the file lists them

    AVStream* stream() const { return input->streams[video_stream]; }
};

// Opens the MP4 file at path and picks the first video stream; every other
// stream is discarded. With find_stream_info the first frames are decoded
// to complete what the file's header leaves open (a decoder needs that);
// copying packets does without, and then packets come as the index gives
// them, unparsed. io_buffer_bytes is what each read after a
// seek fetches at least: large for reading on, small for jumping from
// frame to frame (a larger packet is read directly). Nothing when the file
// cannot be opened, is no MP4 file or has no video stream.
std::optional<Mp4Input> open_mp4_input(const std::filesystem::path& path, bool find_stream_info = true,
                                       int io_buffer_bytes = 64 * 1024);

}  // namespace brivon::media
