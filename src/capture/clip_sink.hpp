#pragma once
// Where the capture thread puts its frames: the clip encoder, behind the
// three operations the capture needs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "media/write_record.hpp"

namespace brivon::capture {

enum class SinkResult {
    Ok,
    Failed,
    DiskFull,  // no room was left; the frames written before stay playable
    Changed,   // at finalize: the file is not what was written; it stays as it lies
};

class ClipSink {
public:
    virtual ~ClipSink() = default;
    // Frame `index` (0, 1, 2, … in order) as NV12 of the clip's size. After
    // a failure the sink is spent.
    virtual SinkResult write_nv12(std::span<const std::uint8_t> frame, std::uint64_t index) = 0;
    // Completes the file; the sink is spent either way.
    virtual SinkResult finalize() = 0;
    // After a finalize that succeeded: the file's SHA-256 and size from the
    // bytes written, when the sink can tell.
    virtual std::optional<media::WrittenDigest> written() const { return std::nullopt; }
};

// Opens a clip of the given size and bit rate at the path (replacing any
// file there), or nothing.
using OpenClipSink = std::function<std::unique_ptr<ClipSink>(const std::filesystem::path& path, int width, int height,
                                                             std::uint32_t bit_rate)>;

// The H.264 clip encoder, writing a crash-safe clip.
std::unique_ptr<ClipSink> open_clip_encoder(const std::filesystem::path& path, int width, int height,
                                            std::uint32_t bit_rate);

}  // namespace brivon::capture
