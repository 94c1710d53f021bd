#pragma once
// Which local files the web view may load through the local-file scheme.
//
// Only files inside five folders, in this order: Videos/Brivon,
// Documents/Brivon, ~/Brivon, and the "recordings" folders of the roaming and
// the local application data (on Linux both are the application data folder).
// The requested path is made canonical first, so a symbolic link that leads
// out of them, or a ".." that climbs out, is refused.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace brivon::shell {

inline constexpr Failure kFileOutsideText{"file-outside", "That file is outside the folders Brivon may show."};
inline constexpr Failure kFileMissingText{"file-missing", "That file does not exist."};

// The five roots for the current user; a root whose base folder is unknown
// (no Videos folder configured, for example) is left out.
std::vector<std::filesystem::path> local_file_roots();

// The canonical path of a regular file inside one of the roots, or
// kFileOutsideText / kFileMissingText.
Result<std::filesystem::path> resolve_local_file(std::string_view requested,
                                                 const std::vector<std::filesystem::path>& roots);

}  // namespace brivon::shell
