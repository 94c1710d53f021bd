#include "library/layout.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "core/paths.hpp"
#include "library/folder_handles.hpp"
#include "library/names.hpp"
#include "platform/linux/user_dirs.hpp"

namespace brivon::library {

namespace fs = std::filesystem;

namespace {

fs::path without_trailing_separator(fs::path path) {
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

// The base folder the primary root lives under: Videos, Documents, home.
fs::path recording_base_folder() {
    if (auto videos = platform::xdg_user_dir("VIDEOS")) return *videos;
    if (auto documents = platform::xdg_user_dir("DOCUMENTS")) return *documents;
    return home_dir();
}

bool create_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    return !error && fs::is_directory(folder, error);
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
    return without_trailing_separator(a) == without_trailing_separator(b);
}

bool path_starts_with(const fs::path& path, const fs::path& root) {
    const auto p = without_trailing_separator(path);
    const auto r = without_trailing_separator(root);
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
        if (pi == p.end() || *pi != *ri) return false;
    }
    return true;
}

fs::path primary_recording_root_path() { return recording_base_folder() / std::string(kRootFolderName); }

Result<fs::path> primary_recording_root() {
    const auto root = primary_recording_root_path();
    if (!create_folder(root)) return fail(kRecordingFolderText);
    return root;
}

std::vector<fs::path> recording_roots() {
    std::vector<fs::path> roots;
    if (auto primary = primary_recording_root()) roots.push_back(std::move(*primary));
    const auto legacy = app_data_dir() / std::string(kLegacyFolderName);
    std::error_code error;
    // symlink_status: a link that points at a folder is refused, not followed.
    const auto status = fs::symlink_status(legacy, error);
    if (error || !fs::is_directory(status)) return roots;
    if (!roots.empty() && same_path(roots.front(), legacy)) return roots;
    roots.push_back(legacy);
    return roots;
}

Result<std::vector<fs::path>> existing_recording_roots() {
    std::vector<fs::path> out;
    for (const auto& root : recording_roots()) {
        std::error_code error;
        auto canonical = fs::canonical(root, error);
        if (error) continue;
        if (std::none_of(out.begin(), out.end(), [&](const fs::path& p) { return same_path(p, canonical); })) {
            out.push_back(std::move(canonical));
        }
    }
    if (out.empty()) return fail(kRecordingFolderText);
    return out;
}

Result<ArtworkFolder> open_artwork_folder(std::string_view artwork_id, bool create) {
    if (!is_artwork_id(artwork_id)) return fail(kArtworkNotFoundText);
    auto root = create ? primary_recording_root() : Result<fs::path>(primary_recording_root_path());
    if (!root) return fail(root.error());
    // The root itself may lie behind a link (a Videos folder on another
    // disk, say); the artwork folder inside it may not.
    std::error_code error;
    const auto canonical_root = fs::canonical(*root, error);
    if (error) return fail(kRecordingFolderText);
    const auto root_fd = open_folder_without_links(canonical_root);
    auto folder = open_child_folder(root_fd.get(), std::string(artwork_id), create);
    if (!folder) return fail(kRecordingFolderText);
    return ArtworkFolder{*root / std::string(artwork_id), std::move(folder)};
}

Result<fs::path> artwork_folder(std::string_view artwork_id) {
    auto folder = open_artwork_folder(artwork_id);
    if (!folder) return fail(folder.error());
    return std::move(folder->path);
}

fs::path take_facts_path(const fs::path& clip) {
    auto facts = clip;
    facts.replace_extension("json");
    return facts;
}

fs::path upload_copy_path(const fs::path& clip) {
    auto stem = clip.stem().native();
    if (stem.empty()) stem = "segment";
    return clip.parent_path() / ("upload-" + stem + ".mp4");
}

std::optional<fs::path> seal_path(const fs::path& clip) {
    const std::string name = clip.filename().native();
    const std::string artwork = clip.parent_path().filename().native();
    if (name.empty() || !is_utf8(name) || !is_artwork_id(artwork)) return std::nullopt;
    return app_data_dir() / std::string(kSealsFolderName) / artwork / (name + ".seal.json");
}

UniqueFd open_seal_folder(const fs::path& clip, bool create) {
    const auto seal_file = seal_path(clip);
    if (!seal_file) return UniqueFd();
    const fs::path app_data = seal_file->parent_path().parent_path().parent_path();
    std::error_code error;
    if (create) fs::create_directories(app_data, error);
    const auto canonical = fs::canonical(app_data, error);
    if (error) return UniqueFd();
    const auto app_fd = open_folder_without_links(canonical);
    const auto seals = open_child_folder(app_fd.get(), std::string(kSealsFolderName), create);
    return open_child_folder(seals.get(), seal_file->parent_path().filename().native(), create);
}

}  // namespace brivon::library
