#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "media/frame_pipe.hpp"
#include "media/lapse_strategies.hpp"

namespace brivon::media {

namespace {

// Frames decoded ahead of the encoder.
constexpr std::size_t kFramesAhead = 2;

// The reading side of the seek road: for each target, the frame the
// reader gives after seeking there, shaped for the output and sent down
// the pipe with the progress it completes. Ends with kEnd: ok when every
// target was handled without four misses in a row or a failure.
void read_targets(const std::vector<std::filesystem::path>& clips, const LapsePlan& plan, std::uint64_t total,
                  FramePipe& pipe) {
    // With one clip the decoder's own samples are used as they are; with
    // several, pictures of another size are fitted into the first one's.
    const FrameRoute route = clips.size() == 1 ? FrameRoute::kNv12 : FrameRoute::kPicture;
    FrameShaper shaper;
    std::uint64_t earlier = 0;
    int misses = 0;
    auto end = [&](bool ok) { pipe.push({PipeItem::Kind::kEnd, {}, 0, 0, 0, ok}); };
    for (std::size_t c = 0; c < clips.size() && c < plan.clips.size(); ++c) {
        const LapseClipPlan& clip = plan.clips[c];
        if (clip.targets_seconds.empty()) continue;
        auto reader = open_rgb32_reader(clips[c]);
        if (!reader) return end(false);
        bool accepted_any = false;
        std::int64_t last_time = 0;
        const auto n = static_cast<std::uint64_t>(clip.targets_seconds.size());
        for (std::uint64_t k = 0; k < n; ++k) {
            const double t = clip.targets_seconds[k];
            if (!seek_rgb32_reader(*reader, t)) return end(false);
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
                if (++misses >= kSeekMissesToAbandon) return end(false);
                continue;
            }
            PipeItem item{PipeItem::Kind::kFrame, pipe.spare(), 0, 0, 0, false};
            // A frame that cannot be shaped is a frame that cannot be written.
            if (!shaper.shape(*reader, *frame, route, item.frame)) return end(false);
            misses = 0;
            accepted_any = true;
            last_time = frame->time_100ns;
            item.width = shaper.width();
            item.height = shaper.height();
            const auto share = static_cast<std::uint64_t>(static_cast<unsigned __int128>(clip.count) * (k + 1) / n);
            item.done = std::min(total, earlier + share);
            if (!pipe.push(std::move(item))) return;
        }
        earlier += clip.count;
        if (!pipe.push({PipeItem::Kind::kProgress, {}, 0, 0, std::min(total, earlier), false})) return;
    }
    end(true);
}

}  // namespace

EncodedRun seek_lapse(const std::vector<std::filesystem::path>& clips, const LapsePlan& plan, LapseWriter& writer,
                      const LapseReporter& reporter) {
    std::uint64_t sum = 0;
    for (const auto& clip : plan.clips) sum += clip.count;
    EncodedRun run{false, std::max<std::uint64_t>(1, sum)};
    reporter.set_frames(0);
    reporter.report(0, run.total);

    // Decoding runs on a thread of its own, a couple of frames ahead, so
    // that it overlaps the encoder; everything else (writing, progress)
    // stays on the calling thread.
    FramePipe pipe(kFramesAhead);
    // Declared after the pipe so that it goes first: however this function
    // ends, the reader is told to stop and joined before the pipe goes.
    std::jthread reading([&clips, &plan, &pipe, total = run.total] {
        pthread_setname_np(pthread_self(), "brivon-lapse");
        try {
            read_targets(clips, plan, total, pipe);
        } catch (...) {
            pipe.push({PipeItem::Kind::kEnd, {}, 0, 0, 0, false});
        }
    });
    struct StopReading {
        FramePipe& pipe;
        ~StopReading() { pipe.cancel(); }
    } stop_reading{pipe};
    for (;;) {
        PipeItem item = pipe.pop();
        if (item.kind == PipeItem::Kind::kEnd) {
            // A road that found no frame at all is no answer: decoding
            // everything may still find some.
            run.ok = item.ok && writer.frames() > 0;
            break;
        }
        if (item.kind == PipeItem::Kind::kFrame) {
            if (!writer.write_frame(item.frame, item.width, item.height)) break;
            pipe.give_back(std::move(item.frame));
            reporter.set_frames(writer.frames());
        }
        reporter.report(item.done, run.total);
    }
    return run;
}

}  // namespace brivon::media
