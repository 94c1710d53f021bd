#pragma once
// The clips of one artwork folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace brivon::library {

struct ClipFile {
    std::filesystem::path path;  // the folder as given, joined with the file name
    std::uint64_t ms = 0;        // the start time the name carries
};

// Whether path names a regular file (not through a symbolic link) that
// begins with an MP4 file-type box.
bool holds_mp4(const std::filesystem::path& path);

// The folder's clips by the listing rule (see listed_clip_files), in
// ascending start time; equal times keep the directory's order. The entry
// whose path equals excluded byte for byte (the clip being recorded) is left
// out. A folder that cannot be read gives an empty list.
std::vector<ClipFile> list_clip_files(const std::filesystem::path& folder,
                                      const std::optional<std::filesystem::path>& excluded);

}  // namespace brivon::library
