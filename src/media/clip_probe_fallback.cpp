// The demuxer's view of a clip, for files the box reader cannot answer.
// Kept apart from the box reader so that a program using only probe_mp4
// does not need the decoding libraries.

#include <cmath>

#include "media/clip_probe.hpp"
#include "media/condensing.hpp"
#include "media/frame_reader.hpp"

namespace brivon::media {

std::optional<ClipProbe> probe_with_reader(const std::filesystem::path& path) {
    const auto reader = open_rgb32_reader(path);
    if (!reader) return std::nullopt;
    ClipProbe probe;
    probe.duration_seconds = reader->duration_seconds();
    if (!std::isfinite(probe.duration_seconds) || probe.duration_seconds <= 0) return std::nullopt;
    const double rate = reader->frame_rate();
    probe.frame_rate = std::isfinite(rate) && rate > 0 ? rate : kFramesPerSecond;
    return probe;
}

std::optional<ClipProbe> probe_clip(const std::filesystem::path& path) {
    if (auto probe = probe_mp4(path)) return probe;
    return probe_with_reader(path);
}

}  // namespace brivon::media
