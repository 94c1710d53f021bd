#include "lapse/upload_copy.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "lapse/file_facts.hpp"
#include "lapse/texts.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "media/clip_probe.hpp"
#include "media/condensing.hpp"
#include "recorder/recorder.hpp"

namespace brivon::lapse {

namespace {

// A clip without facts may be at most the longest condensed clip.
constexpr double kNoFactsLimitSeconds = media::kMaxLapseSeconds + media::kLengthSlackSeconds;
// Two frames.
constexpr double kShortestLimitSeconds = 2.0 / media::kFramesPerSecond;

std::uint64_t whole_seconds(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return 1;
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(seconds)));
}

// The clip, already condensed, copied as it is.
Result<std::uint64_t> copy_condensed_clip(const std::filesystem::path& clip, const std::filesystem::path& copy) {
    remove_file(copy);
    RemoveUnlessKept partial(copy);
    std::error_code error;
    if (!std::filesystem::copy_file(clip, copy, std::filesystem::copy_options::overwrite_existing, error) || error) {
        return fail(kLapseFailedText);
    }
    partial.keep();
    const auto probe = media::probe_mp4(copy);
    return whole_seconds(probe ? probe->duration_seconds : 1);
}

}  // namespace

double upload_copy_limit_seconds(const std::filesystem::path& clip) {
    const auto facts = library::read_take_facts(clip);
    if (!facts) return kNoFactsLimitSeconds;
    const double frames = media::lapse_frame_target(static_cast<double>(facts->seconds));
    return std::max(frames / media::kFramesPerSecond, kShortestLimitSeconds) + media::kLengthSlackSeconds;
}

std::optional<double> reusable_copy_seconds(const std::filesystem::path& clip, const std::filesystem::path& copy,
                                            std::uint64_t max_bytes) {
    const auto clip_facts = file_facts(clip);
    const auto copy_facts = file_facts(copy);
    if (!clip_facts || !copy_facts) return std::nullopt;
    if (copy_facts->modified_ns < clip_facts->modified_ns) return std::nullopt;
    if (copy_facts->bytes < kSmallestReusedCopy || copy_facts->bytes > max_bytes) return std::nullopt;
    if (!media::is_mp4_file(copy)) return std::nullopt;
    const auto probe = media::probe_mp4(copy);
    if (!probe) return std::nullopt;
    const double d = probe->duration_seconds;
    if (!(d > 0) || d > upload_copy_limit_seconds(clip)) return std::nullopt;
    return d;
}

bool upload_copy_reusable(const std::filesystem::path& clip, const std::filesystem::path& copy) {
    return reusable_copy_seconds(clip, copy).has_value();
}

Result<std::uint64_t> build_upload_copy(BuildLocks& locks, const std::filesystem::path& clip,
                                        media::LapseProgress& progress, const media::LapseLimits& limits) {
    const auto copy_name = library::upload_copy_path(clip);
    const auto hold = locks.hold(copy_name);
    // The copy is written and deleted through the folder's descriptor, with
    // the folder opened anew without following links: one swapped for a
    // link since the clip's path was checked cannot turn it elsewhere.
    const auto folder = library::open_folder_without_links(clip.parent_path());
    if (!folder) return fail(kLapseFailedText);
    const auto copy = library::path_through(folder.get(), copy_name.filename().native());
    if (const auto d = reusable_copy_seconds(clip, copy, limits.output_bytes)) return whole_seconds(*d);

    const auto facts = library::read_take_facts(clip);
    const auto clip_facts = file_facts(clip);
    if (facts && facts->timelapse && recorder::is_lapse_clip(clip, facts->seconds) && clip_facts &&
        clip_facts->bytes >= kSmallestCopiedClip && clip_facts->bytes <= limits.output_bytes &&
        media::is_mp4_file(clip)) {
        return copy_condensed_clip(clip, copy);
    }

    remove_file(copy);
    RemoveUnlessKept partial(copy);
    progress.frames_written = 0;
    if (!media::build_lapse({clip}, copy, progress, limits)) return fail(kLapseFailedText);
    const auto built = file_facts(copy);
    if (built && built->bytes >= kSmallestCopiedClip && built->bytes <= limits.output_bytes &&
        media::is_mp4_file(copy)) {
        const auto probe = media::probe_mp4(copy);
        if (probe && probe->duration_seconds > 0 && std::isfinite(probe->duration_seconds)) {
            partial.keep();
            return whole_seconds(probe->duration_seconds);
        }
    }
    return fail(built && built->bytes > limits.output_bytes ? kUploadCopyTooLargeText : kLapseFailedText);
}

}  // namespace brivon::lapse
