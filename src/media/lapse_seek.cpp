#include <algorithm>
#include <cmath>

#include "media/lapse_strategies.hpp"

namespace brivon::media {

EncodedRun seek_lapse(const std::vector<std::filesystem::path>& clips, const LapsePlan& plan, LapseWriter& writer,
                      const LapseReporter& reporter) {
    std::uint64_t sum = 0;
    for (const auto& clip : plan.clips) sum += clip.count;
    EncodedRun run{false, std::max<std::uint64_t>(1, sum)};
    reporter.set_frames(0);
    reporter.report(0, run.total);

    // With one clip the decoder's own samples are used as they are; with
    // several, pictures of another size are fitted into the first one's.
    const FrameRoute route = clips.size() == 1 ? FrameRoute::kNv12 : FrameRoute::kPicture;
    std::uint64_t earlier = 0;
    int misses = 0;
    for (std::size_t c = 0; c < clips.size() && c < plan.clips.size(); ++c) {
        const LapseClipPlan& clip = plan.clips[c];
        if (clip.targets_seconds.empty()) continue;
        auto reader = open_rgb32_reader(clips[c]);
        if (!reader) return run;
        bool accepted_any = false;
        std::int64_t last_time = 0;
        const auto n = static_cast<std::uint64_t>(clip.targets_seconds.size());
        for (std::uint64_t k = 0; k < n; ++k) {
            const double t = clip.targets_seconds[k];
            if (!seek_rgb32_reader(*reader, t)) return run;
            std::optional<DecodedFrame> frame;
            for (int reads = 0; reads < kSeekReadsPerTarget; ++reads) {
                frame = decode_next_frame(*reader);
                if (!frame) break;
                if (route == FrameRoute::kPicture || (frame->width % 2 == 0 && frame->height % 2 == 0)) break;
                frame.reset();
            }
            const std::int64_t target = std::llround(t * 1e7);
            const bool accepted = frame && std::llabs(frame->time_100ns - target) <= kSeekTolerance100ns &&
                                  (!accepted_any || std::llabs(frame->time_100ns - last_time) >= kSeekMinimumGap100ns);
            if (!accepted) {
                if (++misses >= kSeekMissesToAbandon) return run;
                continue;
            }
            if (!writer.write_decoded(*reader, *frame, route)) return run;
            misses = 0;
            accepted_any = true;
            last_time = frame->time_100ns;
            reporter.set_frames(writer.frames());
            const auto share = static_cast<std::uint64_t>(static_cast<unsigned __int128>(clip.count) * (k + 1) / n);
            reporter.report(std::min(run.total, earlier + share), run.total);
        }
        earlier += clip.count;
        reporter.report(std::min(run.total, earlier), run.total);
    }
    // A road that found no frame at all is no answer: decoding everything
    // may still find some.
    run.ok = writer.frames() > 0;
    return run;
}

}  // namespace brivon::media
