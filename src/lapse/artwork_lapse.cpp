#include "lapse/artwork_lapse.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "lapse/file_facts.hpp"
#include "lapse/lapse_note.hpp"
#include "lapse/texts.hpp"
#include "library/clip_files.hpp"
#include "library/file_io.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"
#include "media/condensing.hpp"
#include "seal/verification.hpp"

namespace brivon::lapse {

namespace {

std::string joined(const std::vector<std::string>& takes) {
    std::string out;
    for (const auto& take : takes) {
        if (!out.empty()) out += '\n';
        out += take;
    }
    return out;
}

// The time-lapse already on disk, when it was written after every clip and
// its note names these clips and its size.
std::optional<ArtworkLapse> current_lapse(const std::filesystem::path& out, const std::filesystem::path& note_path,
                                          const std::vector<library::ClipFile>& clips,
                                          const std::vector<std::string>& takes, std::uint64_t max_bytes) {
    const auto lapse = file_facts(out);
    if (!lapse || lapse->bytes < kSmallestReusedLapse || lapse->bytes > max_bytes) return std::nullopt;
    std::optional<std::int64_t> latest_clip;
    for (const auto& clip : clips) {
        if (const auto facts = file_facts(clip.path)) {
            latest_clip = std::max(latest_clip.value_or(facts->modified_ns), facts->modified_ns);
        }
    }
    if (latest_clip && lapse->modified_ns < *latest_clip) return std::nullopt;
    const auto text = library::read_whole_file(note_path, kMaxLapseNoteBytes);
    if (!text) return std::nullopt;
    const auto note = parse_lapse_note(*text);
    if (!note || note->takes != joined(takes) || note->bytes != lapse->bytes) return std::nullopt;
    return ArtworkLapse{out, takes, lapse->bytes, note->seconds};
}

}  // namespace

Json ArtworkLapse::to_json() const {
    Json out = Json::object();
    out["path"] = path_text(path.native());
    out["takes"] = takes;
    out["bytes"] = bytes;
    out["seconds"] = seconds;
    return out;
}

Result<ArtworkLapse> prepare_timelapse(BuildLocks& locks, std::string_view artwork_id,
                                       const std::optional<std::filesystem::path>& recording, EventSink* events,
                                       const media::LapseLimits& limits) {
    const auto folder = library::open_artwork_folder(artwork_id);
    if (!folder) return fail(folder.error());
    const auto clips = library::list_clip_files(folder->path, recording);
    if (clips.empty()) return fail(kNoSegmentText);
    for (const auto& clip : clips) {
        const auto check = seal::check_seal(clip.path);
        if (check.integrity == seal::Integrity::Unconfirmed) return fail(seal::kRecordingUnconfirmedText);
        if (check.integrity == seal::Integrity::Changed) return fail(seal::kRecordingChangedText);
    }
    std::vector<std::string> takes;
    std::vector<std::filesystem::path> paths;
    for (const auto& clip : clips) {
        takes.push_back(clip.path.filename().string());
        paths.push_back(clip.path);
    }
    // The answer names the time-lapse by its ordinary path; what is written
    // and deleted goes through the folder's descriptor, so a folder swapped
    // for a link meanwhile cannot turn it elsewhere.
    const auto out_name = folder->path / kLapseFileName;
    const auto out = library::path_through(folder->fd.get(), kLapseFileName);
    const auto note_path = library::path_through(folder->fd.get(), kLapseNoteName);

    const auto hold = locks.hold(out_name);
    if (auto reused = current_lapse(out, note_path, clips, takes, limits.output_bytes)) {
        reused->path = out_name;
        return *reused;
    }

    remove_file(out);
    remove_file(note_path);
    RemoveUnlessKept partial(out);
    media::LapseProgress progress{events, 0};
    if (!media::build_lapse(paths, out, progress, limits)) return fail(kLapseFailedText);
    const std::uint64_t seconds = progress.frames_written / media::kFramesPerSecond;
    const auto built = file_facts(out);
    const std::uint64_t bytes = built ? built->bytes : 0;
    if (bytes > limits.output_bytes) return fail(kLapseTooLargeText);
    partial.keep();
    // Without its note the file is simply built again next time.
    library::replace_file(note_path, serialize_lapse_note({joined(takes), seconds, bytes}));
    return ArtworkLapse{out_name, std::move(takes), bytes, seconds};
}

std::optional<ArtworkLapse> find_timelapse(std::string_view artwork_id,
                                           const std::optional<std::filesystem::path>& recording) {
    // Looking makes nothing: an artwork without a folder has no time-lapse.
    const auto folder = library::open_artwork_folder(artwork_id, false);
    if (!folder) return std::nullopt;
    const auto clips = library::list_clip_files(folder->path, recording);
    if (clips.empty()) return std::nullopt;
    std::vector<std::string> takes;
    takes.reserve(clips.size());
    for (const auto& clip : clips) takes.push_back(clip.path.filename().string());
    auto found = current_lapse(library::path_through(folder->fd.get(), kLapseFileName),
                               library::path_through(folder->fd.get(), kLapseNoteName), clips, takes,
                               media::LapseLimits{}.output_bytes);
    if (found) found->path = folder->path / kLapseFileName;
    return found;
}

}  // namespace brivon::lapse
