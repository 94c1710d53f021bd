#pragma once
// Clips as independent tools see them: ffprobe for the stream, ffmpeg for
// the decoded pictures.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brivon::testing {

struct ProbedClip {
    std::string codec;
    int width = 0;
    int height = 0;
    double frame_rate = 0;  // frames per second
    int frames = 0;
    int key_frames = 0;
    double duration_seconds = 0;
};

std::optional<ProbedClip> ffprobe_clip(const std::filesystem::path& clip);

struct DecodedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows of width * 3 bytes

    const std::uint8_t* pixel(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Every picture of the clip, decoded by the ffmpeg command.
std::vector<DecodedFrame> ffmpeg_frames(const std::filesystem::path& clip);

}  // namespace brivon::testing
