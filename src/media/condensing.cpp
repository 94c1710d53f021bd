#include "media/condensing.hpp"

#include <algorithm>
#include <cmath>

namespace brivon::media {

std::uint32_t lapse_frame_target(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return 1;
    const double fps = kFramesPerSecond;
    const double h = std::min(0.1 * seconds * fps, static_cast<double>(kMaxLapseFrames));
    const double f = h >= fps ? std::floor(h) : std::ceil(std::max(h, std::min(fps * seconds, fps)));
    return static_cast<std::uint32_t>(std::clamp(f, 1.0, static_cast<double>(kMaxLapseFrames)));
}

bool is_lapse_duration(double d, std::uint64_t seconds) {
    if (!(d > 0) || !std::isfinite(d) || d > kMaxLapseSeconds + kLengthSlackSeconds) return false;
    const double expected = (seconds == 0 ? 1.0 : lapse_frame_target(static_cast<double>(seconds))) / kFramesPerSecond;
    return d + 0.001 >= 0.85 * expected && d <= 1.25 * expected + kLengthSlackSeconds;
}

}  // namespace brivon::media
