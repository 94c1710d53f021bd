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

#include "core/image.hpp"
#include "core/result.hpp"

namespace brivon::media {

inline constexpr char kClipNotReadable[] = "The clip could not be read.";

struct Rgb32Frame {
    BgraImage image;  // alpha 255
    // Presentation time in 100-nanosecond units (the stream's own timeline;
    // a frame without a time follows the previous one by 666,666).
    std::int64_t time_100ns = 0;
};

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
    friend Result<FrameReader> open_rgb32_reader(const std::filesystem::path& path);
    friend std::optional<Rgb32Frame> read_rgb32_frame(FrameReader& reader);
    friend bool seek_rgb32_reader(FrameReader& reader, double seconds);
    struct State;
    explicit FrameReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Opens the MP4 file at path and the decoder of its first video stream.
// Fails with kClipNotReadable.
Result<FrameReader> open_rgb32_reader(const std::filesystem::path& path);

// The next decoded frame, or nothing at the end of the stream, after a read
// or decoding failure, or for a frame smaller than 2 x 2. Damaged packets
// are skipped.
std::optional<Rgb32Frame> read_rgb32_frame(FrameReader& reader);

// Moves the reader to the key frame at or before the given time (seconds on
// the stream's timeline), so the next frames read start there. False when
// the stream cannot seek; the reader is then at an unknown position.
bool seek_rgb32_reader(FrameReader& reader, double seconds);

}  // namespace brivon::media
