#pragma once
// Where the capture thread puts its frames: the clip encoder, behind the
// three operations the capture needs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

namespace brivon::capture {

class ClipSink {
public:
    virtual ~ClipSink() = default;
    // Frame `index` (0, 1, 2, … in order) as NV12 of the clip's size.
    virtual bool write_nv12(std::span<const std::uint8_t> frame, std::uint64_t index) = 0;
    // Completes the file; the sink is spent either way.
    virtual bool finalize() = 0;
};

// Opens a clip of the given size and bit rate at the path (replacing any
// file there), or nothing.
using OpenClipSink =
    std::function<std::unique_ptr<ClipSink>(const std::filesystem::path& path, int width, int height,
                                            std::uint32_t bit_rate)>;

// The H.264 clip encoder.
std::unique_ptr<ClipSink> open_clip_encoder(const std::filesystem::path& path, int width, int height,
                                            std::uint32_t bit_rate);

}  // namespace brivon::capture
