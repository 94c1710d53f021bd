#include "capture/schedule.hpp"

#include <algorithm>
#include <cmath>

namespace brivon::capture {

bool frame_due(std::uint64_t k, double seconds) {
    const auto first_second = static_cast<std::uint64_t>(media::kFramesPerSecond);
    const double rate = k < first_second ? media::kFramesPerSecond : media::kCondensedFramesPerSecond;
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
    if (base > static_cast<std::uint64_t>(media::kFramesPerSecond) && 10 * k < 8 * target) return 0;
    return target - k;
}

Quality quality_from_text(std::string_view text) {
    if (text == "saver") return Quality::Saver;
    if (text == "high") return Quality::High;
    return Quality::Normal;
}

}  // namespace brivon::capture
