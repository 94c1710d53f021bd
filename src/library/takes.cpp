#include "library/takes.hpp"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "library/clip_files.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"
#include "library/names.hpp"
#include "library/take_facts.hpp"
#include "platform/linux/file_opener.hpp"

namespace brivon::library {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> canonical_from_text(std::string_view text) {
    if (!is_usable_path_text(text)) return std::nullopt;
    std::error_code error;
    auto canonical = fs::canonical(fs::path(path_bytes(text)), error);
    if (error) return std::nullopt;
    return canonical;
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    if (error) return std::nullopt;
    return canonical;
}

void list_folder(const fs::path& folder, const std::string& artwork_id, const std::optional<fs::path>& recording,
                 std::vector<TakeEntry>& out) {
    for (const auto& clip : list_clip_files(folder, recording)) {
        // Whatever else carries a clip's name (a folder, a pipe, a link, a
        // text) is no take the panel could play.
        if (!holds_mp4(clip.path)) continue;
        TakeEntry entry;
        entry.artwork_id = artwork_id;
        entry.path = path_text(clip.path.native());
        entry.recorded_at = clip.ms;
        const auto facts = read_take_facts(clip.path);
        if (facts) entry.seconds = facts->seconds;
        const auto check = seal::check_seal(clip.path);
        entry.sealed = check.sealed;
        entry.integrity = check.integrity;
        if (facts) entry.ai_use = passable_ai_use(*facts);
        entry.recovered = facts && facts->recovered && !check.sealed;
        out.push_back(std::move(entry));
    }
}

}  // namespace

Json TakeEntry::to_json() const {
    Json out = Json::object();
    out["artworkId"] = artwork_id;
    out["path"] = path;
    out["recordedAt"] = recorded_at;
    out["seconds"] = seconds ? Json(*seconds) : Json(nullptr);
    out["sealed"] = sealed;
    out["integrity"] = std::string(seal::integrity_text(integrity));
    out["aiUse"] = ai_use ? Json(*ai_use) : Json(nullptr);
    out["recovered"] = recovered;
    return out;
}

Result<std::vector<TakeEntry>> list_takes(const std::optional<std::string>& artwork_id,
                                          const std::optional<fs::path>& recording) {
    if (artwork_id && !is_artwork_id(*artwork_id)) return fail(kArtworkNotFoundText);
    std::vector<TakeEntry> takes;
    for (const auto& root : recording_roots()) {
        std::error_code error;
        fs::directory_iterator entries(root, error);
        if (error) continue;
        for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
            const auto name = entries->path().filename().native();
            if (!is_artwork_id(name) || (artwork_id && name != *artwork_id)) continue;
            // An artwork folder that is a link is no artwork folder: nothing
            // else would open, remove or send what lies behind it.
            if (entries->is_symlink(error)) continue;
            list_folder(entries->path(), name, recording, takes);
        }
    }
    return takes;
}

std::optional<ArtworkFile> resolve_artwork_file(std::string_view path_text,
                                                const std::function<bool(std::string_view)>& name_ok) {
    const auto roots = existing_recording_roots();
    if (!roots) return std::nullopt;
    const auto file = canonical_from_text(path_text);
    if (!file) return std::nullopt;
    const std::string name = file->filename().native();
    const auto folder = file->parent_path();
    std::string artwork = folder.filename().native();
    if (!is_utf8(name)) return std::nullopt;
    const auto grandparent = folder.parent_path();
    const auto root =
        std::find_if(roots->begin(), roots->end(), [&](const fs::path& r) { return same_path(r, grandparent); });
    if (root == roots->end()) return std::nullopt;
    if (!is_artwork_id(artwork) || !name_ok(name)) return std::nullopt;
    return ArtworkFile{*file, std::move(artwork)};
}

Result<fs::path> resolve_take_path(std::string_view path_text, const Failure& error_text,
                                   const CurrentClip& current_clip) {
    const auto clip = resolve_artwork_file(path_text, is_clip_name_for_paths);
    if (!clip) return fail(error_text);
    if (current_clip) {
        if (const auto recording = current_clip()) {
            const auto canonical_recording = canonical_or_none(*recording);
            if (canonical_recording && *canonical_recording == clip->path) return fail(kStillRecordingText);
        }
    }
    return clip->path;
}

Result<void> open_take(std::string_view path_text, const CurrentClip& current_clip) {
    const auto clip = resolve_take_path(path_text, kOpenTakeText, current_clip);
    if (!clip) return fail(clip.error());
    if (!platform::open_with_default_application(*clip)) return fail(kOpenTakeText);
    return {};
}

Result<void> remove_take(std::string_view path_text, const CurrentClip& current_clip) {
    const auto clip = resolve_take_path(path_text, kRemoveTakeText, current_clip);
    if (!clip) return fail(clip.error());
    // The gate checked a path, which may lead elsewhere by now: the folders
    // are opened again without following links, and the deletions go
    // through the artwork folder's descriptor. A folder swapped for a link
    // since the check is refused, never followed.
    const auto artwork = clip->parent_path();
    const auto root = open_folder_without_links(artwork.parent_path());
    const auto folder = open_child_folder(root.get(), artwork.filename().native(), false);
    // A folder that happens to carry a clip name is not deleted.
    if (!folder || !unlink_in(folder.get(), clip->filename().native())) return fail(kRemoveTakeText);
    unlink_in(folder.get(), take_facts_path(*clip).filename().native());
    unlink_in(folder.get(), upload_copy_path(*clip).filename().native());
    // The seal goes with the clip, and so does every record beside it: a
    // time-stamp still asked for is not asked again for a clip that is gone.
    const auto seal_folder = open_seal_folder(*clip, false);
    for (const std::string_view suffix : kSealFolderSuffixes) {
        unlink_in(seal_folder.get(), clip->filename().native() + std::string(suffix));
    }
    return {};
}

Result<void> reveal_recording(std::string_view path_text) {
    const auto roots = existing_recording_roots();
    if (!roots) return fail(kRevealText);
    const auto target = canonical_from_text(path_text);
    if (!target) return fail(kRevealText);
    const bool inside = std::any_of(roots->begin(), roots->end(),
                                    [&](const fs::path& root) { return path_starts_with(*target, root); });
    if (!inside) return fail(kRevealText);
    if (platform::show_in_file_manager(*target, kFileManagerTimeoutMs)) return {};
    if (platform::open_with_default_application(target->parent_path())) return {};
    return fail(kRevealText);
}

}  // namespace brivon::library
