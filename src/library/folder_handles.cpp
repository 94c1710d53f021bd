#include "library/folder_handles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brivon::library {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

UniqueFd open_folder_without_links(const std::filesystem::path& absolute) {
    if (!absolute.is_absolute()) return UniqueFd();
    UniqueFd folder(::open("/", kFolderFlags));
    for (const auto& part : absolute.relative_path()) {
        if (!folder) return folder;
        const std::string name = part.native();
        // A trailing separator gives an empty last part; "." stays put.
        if (name.empty() || name == ".") continue;
        // ".." would climb out of what was checked; canonical paths have none.
        if (name == "..") return UniqueFd();
        folder = UniqueFd(::openat(folder.get(), name.c_str(), kFolderFlags));
    }
    return folder;
}

UniqueFd open_child_folder(int parent, const std::string& name, bool create, mode_t mode) {
    if (parent < 0 || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return UniqueFd();
    }
    // mkdirat never follows a link in the last part: an existing link stays
    // a link, and the open below refuses it.
    if (create && ::mkdirat(parent, name.c_str(), mode) != 0 && errno != EEXIST) return UniqueFd();
    return UniqueFd(::openat(parent, name.c_str(), kFolderFlags));
}

std::filesystem::path path_through(int folder, std::string_view name) {
    std::filesystem::path path = "/proc/self/fd/" + std::to_string(folder);
    if (!name.empty()) path /= std::string(name);
    return path;
}

bool unlink_in(int folder, const std::string& name) {
    if (folder < 0 || name.empty() || name.find('/') != std::string::npos) return false;
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

UniqueFd open_folder_of_artwork_file(const std::filesystem::path& file) {
    const auto artwork = file.parent_path();
    std::error_code error;
    const auto root = std::filesystem::canonical(artwork.parent_path(), error);
    if (error) return UniqueFd();
    const auto root_fd = open_folder_without_links(root);
    return open_child_folder(root_fd.get(), artwork.filename().native(), false);
}

bool remove_artwork_file(const std::filesystem::path& file) {
    const auto folder = open_folder_of_artwork_file(file);
    return unlink_in(folder.get(), file.filename().native());
}

}  // namespace brivon::library
