#pragma once
// Decoded frames of a clip's first video stream as top-down BGRA images,
// each with its presentation time, for the time-lapse builder. MP4 files
// only (the container is never guessed from the content); any video codec
// the decoder library knows.
//
// One thread uses a reader at a time; separate readers are independent.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "core/image.hpp"
#include "core/result.hpp"

namespace brivon::media {

inline constexpr Failure kClipNotReadable{"clip-unreadable", "The clip could not be read."};

struct Rgb32Frame {
    BgraImage image;  // alpha 255
    // Presentation time in 100-nanosecond units (the stream's own timeline;
    // a frame without a time follows the previous one by 666,666).
    std::int64_t time_100ns = 0;
};

struct DecodedFrame;

class FrameReader {
public:
    FrameReader(FrameReader&&) noexcept;
    FrameReader& operator=(FrameReader&&) noexcept;
    ~FrameReader();

    // The container's duration in seconds; 0 when unknown.
    double duration_seconds() const;
    // The stream's average frame rate; 0 when unknown.
    double frame_rate() const;
    // The stream's picture size as stored in the file.
    int width() const;
    int height() const;

private:
    friend Result<FrameReader> open_rgb32_reader(const std::filesystem::path& path, int decoder_threads);
    friend std::optional<DecodedFrame> decode_next_frame(FrameReader& reader);
    friend std::optional<BgraImage> decoded_frame_bgra(FrameReader& reader);
    friend bool decoded_frame_nv12(FrameReader& reader, std::span<std::uint8_t> out);
    friend bool seek_rgb32_reader(FrameReader& reader, double seconds);
    struct State;
    explicit FrameReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Opens the MP4 file at path and the decoder of its first video stream.
// Fails with kClipNotReadable. decoder_threads above 1 (or 0, as many as
// there are processors) decodes several frames at once: worth it for
// reading a whole clip, wasted on reading single frames after seeks.
Result<FrameReader> open_rgb32_reader(const std::filesystem::path& path, int decoder_threads = 1);

// The next decoded frame, or nothing at the end of the stream, after a read
// or decoding failure, or for a frame smaller than 2 x 2. Damaged packets
// are skipped.
std::optional<Rgb32Frame> read_rgb32_frame(FrameReader& reader);

// The same in two halves, so that a caller that skips most frames pays
// only for decoding them: decode_next_frame decodes the next frame and keeps
// it in the reader in the decoder's own pixel format until the next decode
// or seek; the two conversions below read the kept frame.
struct DecodedFrame {
    int width = 0;
    int height = 0;
    std::int64_t time_100ns = 0;  // as in Rgb32Frame
    // The frame's samples are 8-bit 4:2:0 YUV in the BT.601 limited range
    // (or declare no matrix or range), which is what bgra_to_nv12 makes:
    // decoded_frame_nv12 then copies them instead of converting.
    bool bt601_limited_420 = false;
};

// The next decoded frame, kept; nothing as for read_rgb32_frame.
std::optional<DecodedFrame> decode_next_frame(FrameReader& reader);

// The kept frame as a top-down BGRA image (alpha 255); nothing when no
// frame is kept or the conversion fails.
std::optional<BgraImage> decoded_frame_bgra(FrameReader& reader);

// The kept frame as NV12 of its own size into out, which must hold
// nv12_frame_bytes of it; both sides must be even. False otherwise.
bool decoded_frame_nv12(FrameReader& reader, std::span<std::uint8_t> out);

// Moves the reader to the key frame at or before the given time (seconds on
// the stream's timeline), so the next frames read start there. False when
// the stream cannot seek; the reader is then at an unknown position.
bool seek_rgb32_reader(FrameReader& reader, double seconds);

}  // namespace brivon::media
