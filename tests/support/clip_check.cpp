#include "support/clip_check.hpp"

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace brivon::testing {

std::optional<ProbedClip> ffprobe_clip(const std::filesystem::path& clip) {
    const auto result = run({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,width,height,avg_frame_rate:frame=key_frame:format=duration", "-of",
                             "json", clip.string()});
    if (result.exit_code != 0) return std::nullopt;
    const auto json = nlohmann::json::parse(result.out, nullptr, false);
    if (json.is_discarded() || !json.contains("streams") || json["streams"].empty()) return std::nullopt;
    ProbedClip out;
    const auto& stream = json["streams"][0];
    out.codec = stream.value("codec_name", "");
    out.width = stream.value("width", 0);
    out.height = stream.value("height", 0);
    const std::string rate = stream.value("avg_frame_rate", "0/1");
    const auto slash = rate.find('/');
    if (slash != std::string::npos && std::stod(rate.substr(slash + 1)) != 0) {
        out.frame_rate = std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
    }
    for (const auto& frame : json.value("frames", nlohmann::json::array())) {
        ++out.frames;
        if (frame.value("key_frame", 0) == 1) ++out.key_frames;
    }
    if (json.contains("format")) out.duration_seconds = std::stod(json["format"].value("duration", "0"));
    return out;
}

std::vector<DecodedFrame> ffmpeg_frames(const std::filesystem::path& clip) {
    const auto probed = ffprobe_clip(clip);
    if (!probed || probed->width <= 0 || probed->height <= 0) return {};
    const auto result =
        run({"/usr/bin/ffmpeg", "-v", "error", "-i", clip.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    std::vector<DecodedFrame> frames;
    const std::size_t bytes = static_cast<std::size_t>(probed->width) * probed->height * 3;
    for (std::size_t at = 0; at + bytes <= result.out.size(); at += bytes) {
        DecodedFrame frame{probed->width, probed->height, {}};
        frame.rgb.assign(result.out.begin() + static_cast<std::ptrdiff_t>(at),
                         result.out.begin() + static_cast<std::ptrdiff_t>(at + bytes));
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace brivon::testing
