#include "media/lapse_plan.hpp"
#include "media/condensing.hpp"

#include <algorithm>
#include <cmath>

namespace brivon::media {

namespace {

// Steps and counts stay well inside the range where doubles are exact.
constexpr double kLargestCount = 9.0e15;

bool positive_finite(double value) { return value > 0 && std::isfinite(value); }

std::uint64_t to_count(double value) {
    if (!(value > 0)) return 0;
    return static_cast<std::uint64_t>(std::min(value, kLargestCount));
}

// The clip's times snapped to its key frames, near duplicates dropped.
std::vector<double> snapped_targets(const std::vector<double>& targets, const std::vector<double>& key_frames) {
    std::vector<double> kept;
    for (const double t : targets) {
        const double snapped = nearest_key_frame(key_frames, t);
        if (kept.empty() || std::abs(snapped - kept.back()) > kKeyFrameSnapSeconds) kept.push_back(snapped);
    }
    return kept;
}

}  // namespace

bool LapsePlan::has_targets() const {
    return std::any_of(clips.begin(), clips.end(), [](const LapseClipPlan& c) { return !c.targets_seconds.empty(); });
}

double nearest_key_frame(const std::vector<double>& key_frames, double t) {
    const auto after = std::lower_bound(key_frames.begin(), key_frames.end(), t);
    if (after == key_frames.begin()) return *after;
    if (after == key_frames.end()) return key_frames.back();
    const double before = *(after - 1);
    return t - before <= *after - t ? before : *after;
}

std::uint64_t lapse_minimum_frames(std::uint32_t target_frames) {
    return std::min<std::uint64_t>(kFramesPerSecond, std::max<std::uint64_t>(2, target_frames));
}

std::optional<LapsePlan> plan_lapse(const std::vector<std::optional<ClipProbe>>& probes) {
    LapsePlan plan;
    double total_frames = 0;
    double total_seconds = 0;
    for (const auto& probe : probes) {
        LapseClipPlan clip;
        if (probe) {
            clip.fps = std::isfinite(probe->frame_rate) && probe->frame_rate >= 1 ? probe->frame_rate : kLapseFps;
            clip.all_key_frames = probe->all_key_frames;
            if (positive_finite(probe->duration_seconds)) {
                clip.source_frames = probe->duration_seconds * clip.fps;
                total_seconds += probe->duration_seconds;
            }
        }
        total_frames += clip.source_frames;
        plan.clips.push_back(std::move(clip));
    }
    if (!(total_frames > 0) || !std::isfinite(total_frames)) return std::nullopt;

    plan.target_frames = lapse_frame_target(total_seconds);
    plan.step = std::max<std::uint64_t>(1, to_count(std::ceil(total_frames / plan.target_frames)));
    const auto step = static_cast<double>(plan.step);

    bool any_sequential = false;
    for (std::size_t i = 0; i < plan.clips.size(); ++i) {
        LapseClipPlan& clip = plan.clips[i];
        clip.count = to_count(std::round(clip.source_frames));
        if (clip.count == 0) continue;
        const ClipProbe& probe = *probes[i];
        if (!clip.all_key_frames && probe.key_frame_seconds.size() <= kFewKeyFrames) {
            any_sequential = true;
            continue;
        }
        const auto wanted = static_cast<std::uint64_t>(
            std::clamp(std::ceil(clip.source_frames / step), 1.0, static_cast<double>(kMaxLapseTargets)));
        const double last_time = std::max(0.0, probe.duration_seconds - 1.0 / clip.fps);
        std::vector<double> targets;
        targets.reserve(wanted);
        for (std::uint64_t k = 0; k < wanted; ++k) {
            targets.push_back(std::min((static_cast<double>(k) + 0.5) * step / clip.fps, last_time));
        }
        if (!clip.all_key_frames) {
            targets = snapped_targets(targets, probe.key_frame_seconds);
            if (targets.size() < 2 && !(wanted == 1 && targets.size() == 1)) {
                any_sequential = true;
                continue;
            }
        }
        clip.targets_seconds = std::move(targets);
    }

    // A clip that must be decoded whole forces every clip onto that road,
    // so the frames of all clips are spread by one rule.
    if (any_sequential || !plan.has_targets()) {
        plan.sequential = true;
        for (auto& clip : plan.clips) clip.targets_seconds.clear();
    }
    return plan;
}

}  // namespace brivon::media
