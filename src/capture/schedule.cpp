#include "capture/schedule.hpp"

#include <algorithm>
#include <cmath>

namespace brivon::capture {

std::uint32_t lapse_frame_target(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return 1;
    const double h = std::min(0.1 * seconds * kClipFps, static_cast<double>(kMaxLapseFrames));
    const double f = h >= kClipFps ? std::floor(h) : std::ceil(std::max(h, std::min(kClipFps * seconds, 15.0)));
    return static_cast<std::uint32_t>(std::clamp(f, 1.0, static_cast<double>(kMaxLapseFrames)));
}

bool frame_due(std::uint64_t k, double seconds) {
    const double rate = k < 15 ? 15.0 : 1.5;
    return seconds + 0.0001 >= static_cast<double>(k + 1) / rate;
}

int frames_due_now(std::uint64_t k, double seconds) {
    int due = 0;
    while (due < kMaxWritesPerPass && frame_due(k + static_cast<std::uint64_t>(due), seconds)) ++due;
    return due;
}

std::uint64_t end_fill_count(std::uint64_t k, double seconds) {
    if (k == 0) return 0;
    const std::uint64_t base = lapse_frame_target(seconds);
    const std::uint64_t target = std::max<std::uint64_t>(base, 2);
    if (k >= target) return 0;
    // A clip well short of its length (under four fifths) is left as it is:
    // repeating one picture for long would misstate the work.
    if (base > 15 && 10 * k < 8 * target) return 0;
    return target - k;
}

}  // namespace brivon::capture
