#pragma once
// The output side of a time-lapse build: the progress reports, and the
// writer that encodes the chosen frames. Internal to the time-lapse builder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/image.hpp"
#include "core/result.hpp"
#include "media/encoder.hpp"
#include "media/frame_reader.hpp"
#include "media/lapse_builder.hpp"

namespace brivon::media {

// Sends "lapse" progress: bytes is the output file's current size, output
// seconds the frames written so far divided by 15.
class LapseReporter {
public:
    LapseReporter(LapseProgress& progress, std::filesystem::path output)
        : progress_(progress), output_(std::move(output)) {}

    void report(std::uint64_t done, std::uint64_t total) const;
    void set_frames(std::uint64_t frames) const { progress_.frames_written = frames; }
    std::uint64_t frames() const { return progress_.frames_written; }

private:
    LapseProgress& progress_;
    std::filesystem::path output_;
};

// How a reader's frames reach the encoder.
enum class FrameRoute {
    // The decoder's own samples as NV12; a frame must have the output's size.
    kNv12,
    // Pictures: a frame of another size is letterboxed into the output.
    // Frames of the output's size that already are BT.601 limited-range
    // 4:2:0 skip the round trip through BGRA.
    kPicture,
};

// Turns decoded frames into NV12 frames of the output's size. The first
// frame fixes that size: its own, rounded down to even.
class FrameShaper {
public:
    // The frame the reader holds (decode_next_frame) as NV12 of the output
    // size, into out (resized to fit). False when it cannot be converted,
    // or on the kNv12 route has another size than the output.
    bool shape(FrameReader& reader, const DecodedFrame& frame, FrameRoute route, std::vector<std::uint8_t>& out);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_ = 0;
    int height_ = 0;
};

// Encodes the frames of one time-lapse: frame k is written as clip frame k.
// The first frame opens the encoder at its size. The last frame is kept so
// that a short output can be padded with it.
class LapseWriter {
public:
    explicit LapseWriter(std::filesystem::path output) : output_(std::move(output)) {}

    // Encodes an NV12 frame of width x height (every frame must have the
    // first one's size) and keeps it as the last frame; frame is left
    // holding a spare buffer for the caller to fill next.
    Result<void> write_frame(std::vector<std::uint8_t>& frame, int width, int height);

    // Shapes the frame the reader holds and writes it.
    Result<void> write_decoded(FrameReader& reader, const DecodedFrame& frame, FrameRoute route);

    // Writes the last frame again.
    Result<void> repeat_last();

    std::uint64_t frames() const { return frames_; }

    // Completes the file; the writer is closed either way.
    Result<void> finalize();

    // Closes the file unfinished (the caller deletes it).
    void abandon() { encoder_.reset(); }

private:
    std::filesystem::path output_;
    std::optional<ClipEncoder> encoder_;
    FrameShaper shaper_;              // for write_decoded
    std::vector<std::uint8_t> last_;  // the last frame written
    std::vector<std::uint8_t> spare_;
    std::uint64_t frames_ = 0;
};

// The encoder settings of time-lapses: those of the clips, with x264 free
// to use every processor (a build is waited for; a recording is not).
EncoderTuning lapse_encoder_tuning();

// Deletes the file, ignoring failures.
void remove_output(const std::filesystem::path& path);

}  // namespace brivon::media
