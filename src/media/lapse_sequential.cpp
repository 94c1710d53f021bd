#include <algorithm>
#include <cmath>

#include "media/lapse_strategies.hpp"

namespace brivon::media {

namespace {

// Progress between written frames goes out once per this many frames.
constexpr std::uint64_t kReportEveryFrames = 15;

}  // namespace

EncodedRun sequential_lapse(const std::vector<std::filesystem::path>& clips, const std::optional<LapsePlan>& plan,
                            LapseWriter& writer, const LapseReporter& reporter) {
    std::vector<std::filesystem::path> usable;
    double sum = 0;
    for (const auto& clip : clips) {
        const auto probe = probe_clip(clip);
        if (!probe) continue;
        const double frames = std::max(probe->frame_rate, 1.0) * probe->duration_seconds;
        if (!(frames > 0) || !std::isfinite(frames)) continue;
        usable.push_back(clip);
        sum += frames;
    }
    EncodedRun run;
    if (usable.empty()) return run;
    // Counts beyond 2^53 are not frames any clip holds.
    constexpr double kLargest = 9.0e15;
    run.total = static_cast<std::uint64_t>(std::clamp(std::round(sum), 1.0, kLargest));
    const double target = std::max<double>(plan ? plan->target_frames : 1, 1);
    const auto step = static_cast<std::uint64_t>(std::clamp(std::ceil(sum / target), 1.0, kLargest));
    reporter.set_frames(0);
    reporter.report(0, run.total);

    std::uint64_t index = 0;
    for (const auto& clip : usable) {
        // Every frame is decoded here, so the decoder may run ahead on
        // every processor.
        auto reader = open_rgb32_reader(clip, 0);
        if (!reader) continue;
        while (const auto frame = decode_next_frame(*reader)) {
            if (index % step == 0) {
                if (!writer.write_decoded(*reader, *frame, FrameRoute::kPicture)) return run;
                reporter.set_frames(writer.frames());
                reporter.report(std::min(index + 1, run.total), run.total);
            } else if ((index + 1) % kReportEveryFrames == 0) {
                reporter.report(std::min(index + 1, run.total), run.total);
            }
            ++index;
        }
    }
    run.total = std::max(index, run.total);
    reporter.report(run.total, run.total);
    run.ok = true;
    return run;
}

}  // namespace brivon::media
