#pragma once
// Folders inside the recording roots, opened without following symbolic
// links, and the file operations done through them.
//
// A path checked once may name something else a moment later: a folder can
// be swapped for a link to anywhere between the check and the deletion. So
// folders are opened one component at a time, refusing links, and what
// happens inside them happens through the open descriptor.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"

namespace brivon::library {

// Opens an absolute folder one component at a time without following a
// symbolic link anywhere. A path made canonical has no links in it, so it
// opens as the folder it named; a link swapped in since then is refused
// rather than followed. Invalid when any part cannot be opened that way.
UniqueFd open_folder_without_links(const std::filesystem::path& absolute);

// The folder `name` directly inside parent, not followed when it is a link;
// made first (with the given mode, less the umask) when create is set and it
// is missing. Invalid when it is not a real folder or cannot be opened.
UniqueFd open_child_folder(int parent, const std::string& name, bool create, mode_t mode = 0777);

// A path that leads into the open folder through its descriptor
// (/proc/self/fd/<fd>/<name>), for libraries that only take paths: renaming
// the folder or putting a link in its place after it was opened does not
// change where the path leads. Valid while the descriptor stays open.
std::filesystem::path path_through(int folder, std::string_view name);

// Deletes the entry `name` of the open folder (a file or a link, never a
// folder). False when it could not be deleted.
bool unlink_in(int folder, const std::string& name);

// The folder of a file in an artwork folder, named by its full path
// (<root>/<artwork id>/<name>): the root is made canonical (it may lie
// behind a link the person set up), and the artwork folder is opened inside
// it without following a link. Invalid when that fails.
UniqueFd open_folder_of_artwork_file(const std::filesystem::path& file);

// Deletes such a file through its folder. False when it could not be
// deleted.
bool remove_artwork_file(const std::filesystem::path& file);

}  // namespace brivon::library
