#include "media/lapse_builder.hpp"

#include <algorithm>

#include "media/clip_probe.hpp"
#include "media/lapse_plan.hpp"
#include "media/lapse_remux.hpp"
#include "media/lapse_strategies.hpp"

namespace brivon::media {

namespace {

// Pads a short output with its last frame, reports the end and completes
// the file. Without any frame there is no time-lapse.
bool finish_encoded(LapseWriter& writer, const LapseReporter& reporter, std::uint32_t target_frames,
                    std::uint64_t total, const std::filesystem::path& output) {
    if (writer.frames() > 0) {
        const std::uint64_t minimum = lapse_minimum_frames(target_frames);
        while (writer.frames() < minimum) {
            if (!writer.repeat_last()) {
                writer.abandon();
                return false;
            }
        }
    }
    reporter.set_frames(writer.frames());
    const std::uint64_t end = std::max(writer.frames(), total);
    reporter.report(end, end);
    if (writer.frames() == 0) {
        writer.abandon();
        remove_output(output);
        return false;
    }
    return writer.finalize().has_value();
}

// What the remux road copies: a single clip's targets (key frames by the
// plan), or, from several clips, the targets of each when every clip that
// adds frames is made of key frames only. Nothing when the remux does not
// apply.
std::optional<std::vector<RemuxSource>> remux_sources(const std::vector<std::filesystem::path>& clips,
                                                      const LapsePlan& plan) {
    std::vector<RemuxSource> sources;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const LapseClipPlan& clip = plan.clips[i];
        if (clips.size() > 1 && !clip.targets_seconds.empty() && !clip.all_key_frames) return std::nullopt;
        sources.push_back({clips[i], clip.targets_seconds});
    }
    if (!plan.has_targets()) return std::nullopt;
    return sources;
}

}  // namespace

bool build_lapse(const std::vector<std::filesystem::path>& clips, const std::filesystem::path& output,
                 LapseProgress& progress, const LapseLimits& limits) {
    progress.frames_written = 0;
    const LapseReporter reporter(progress, output);

    std::vector<std::optional<ClipProbe>> probes;
    probes.reserve(clips.size());
    for (const auto& clip : clips) probes.push_back(probe_clip(clip));
    const std::optional<LapsePlan> plan = plan_lapse(probes);

    if (plan && !plan->sequential) {
        if (auto sources = remux_sources(clips, *plan); sources && remux_lapse(*sources, output, reporter, limits)) {
            return true;
        }
    }

    if (plan && !plan->sequential) {
        LapseWriter writer(output);
        const EncodedRun run = seek_lapse(clips, *plan, writer, reporter);
        if (run.ok) return finish_encoded(writer, reporter, plan->target_frames, run.total, output);
        writer.abandon();
        remove_output(output);
    }

    LapseWriter writer(output);
    const EncodedRun run = sequential_lapse(clips, plan, writer, reporter);
    if (!run.ok) {
        writer.abandon();
        return false;
    }
    return finish_encoded(writer, reporter, plan ? plan->target_frames : 1, run.total, output);
}

}  // namespace brivon::media
