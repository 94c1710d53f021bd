#pragma once
// Whole-file reads and replacing writes for the small records beside clips
// (facts and seals).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivon::library {

// The file's whole content, or nothing when it cannot be opened or read or
// is not a regular file.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Writes the content to a fresh file beside the target and renames it over
// the target, so a reader sees either the old record or the complete new
// one, never a half-written file. False on any failure; the target is then
// untouched and no temporary file is left behind.
bool replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace brivon::library
