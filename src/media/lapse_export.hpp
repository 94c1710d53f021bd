#pragma once
// A time-lapse made into a video to share: its frames spread over a chosen
// length at 15 frames per second, at most 1080p, H.264 High with key frames
// every two seconds and the index at the front, optionally closed by an end
// card. The frames are the source's own, shown for longer or fewer of them
// taken, so that the video lasts the chosen length whatever the source's.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/result.hpp"
#include "media/end_card.hpp"
#include "media/frame_size.hpp"

namespace brivon::media {

inline constexpr Failure kExportFailedText{"export-failed", "The time-lapse could not be exported."};
inline constexpr Failure kExportCancelledText{"export-cancelled", "The export was cancelled."};

inline constexpr int kExportFramesPerSecond = 15;
// The longest export: the whole time-lapse, cut at three minutes.
inline constexpr std::uint32_t kExportLongestSeconds = 180;
inline constexpr std::uint32_t kEndCardSeconds = 2;
// Average rate of a 1080p export; smaller pictures get a share by area.
inline constexpr std::int64_t kExportBitRate1080 = 6'000'000;

struct ExportOptions {
    // The whole video's length in seconds, the end card included; 0 takes
    // the source's own length. Either way at most kExportLongestSeconds and
    // at least one second more than the end card.
    std::uint32_t seconds = 30;
    std::optional<EndCard> end_card;
};

struct ExportResult {
    std::uint64_t frames = 0;
    double seconds = 0;
    int width = 0;
    int height = 0;
};

// Progress goes to report (frames done, frames in all) from the calling
// thread; cancel is read between frames.
struct ExportWatch {
    std::function<void(std::uint64_t, std::uint64_t)> report;
    const std::atomic<bool>* cancel = nullptr;
};

// The size an export of a width x height source has: scaled evenly so that
// the longer side is at most 1920 and the shorter at most 1080, never up,
// both sides even and at least 2.
FrameSize export_size(int width, int height);

// The export's length in seconds for a source of source_frames frames.
std::uint32_t export_seconds(const ExportOptions& options, std::uint64_t source_frames);

// Writes the export of the MP4 at source to output, replacing any file
// there. On failure or cancel (kExportCancelledText) output is removed.
// Blocking: run on a worker.
Result<ExportResult> export_lapse(const std::filesystem::path& source, const std::filesystem::path& output,
                                  const ExportOptions& options, const ExportWatch& watch = {});

}  // namespace brivon::media
