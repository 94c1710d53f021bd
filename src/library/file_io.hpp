#pragma once
// Whole-file reads and replacing writes for the small records beside clips
// (facts and seals).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivon::library {

// The file's whole content, or nothing when it cannot be opened or read, is
// not a regular file, or holds more than max_bytes (a record that large was
// not written by this program, and reading it whole would cost its size).
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes);

// The same for the entry `name` of an open folder, never followed when it
// is a symbolic link.
std::optional<std::string> read_whole_file_in(int folder, const std::string& name, std::size_t max_bytes);

// Writes the content to a fresh file beside the target and renames it over
// the target, so a reader sees either the old record or the complete new
// one, never a half-written file. False on any failure; the target is then
// untouched and no temporary file is left behind.
bool replace_file(const std::filesystem::path& path, std::string_view content);

// The same inside an open folder: the fresh file is made and renamed over
// `name` through the folder's descriptor (openat, renameat), never through
// a path, and the folder is synced so that the rename outlives a crash.
bool replace_file_in(int folder, const std::string& name, std::string_view content);

}  // namespace brivon::library
