#pragma once
// The folder that holds the device's key files, and the file operations in
// it. The folder is opened without following a link and everything inside
// happens through its descriptor, so a link or another folder put in its
// place after a check never receives a key or hands one back. Key files are
// written complete under a temporary name and then linked into place with
// exclusive creation: two processes that create a key at the same moment
// end with one key, and an existing key file is never overwritten.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"

namespace brivon::seal {

// $XDG_DATA_HOME/brivon-keys
std::filesystem::path keys_folder();

// Opens the keys folder (the given path). The folder above it may lie
// behind a link the person set up; the keys folder itself is never
// followed as a link. With create, missing folders are made, the keys
// folder for the user alone (0700). Invalid on failure, with errno set.
UniqueFd open_keys_folder(const std::filesystem::path& folder, bool create);

enum class KeyFileRead { Read, Missing, Failed };

// Reads the regular file `name` in the folder, at most max_bytes. Missing
// when neither the folder nor the file exists; Failed when something is
// there that cannot be read as a key file (a link, a folder, a pipe, too
// large, unreadable). A key that exists but cannot be read is never taken
// for an absent one, or a second key would be made beside it.
KeyFileRead read_key_file(const std::filesystem::path& folder, const std::string& name, std::size_t max_bytes,
                          std::string& out);

enum class Placed { Yes, Taken, Failed };

// Writes content as the file `name` (mode 0600) unless that name is already
// taken; nothing is left behind on failure.
Placed place_key_file(int folder, const std::string& name, std::string_view content);

}  // namespace brivon::seal
