#pragma once
// Per-user folders as the XDG base-directory rules give them.

#include <filesystem>
#include <string_view>

namespace brivon {

// Whether a path text from outside may be handed to the file system: not
// empty, no NUL byte (which would cut it short where it reaches the system,
// naming another file) and shorter than the system's longest path. Checked
// before a path is made canonical, which splits the whole text into parts
// first and so would cost memory in proportion to any length given.
bool is_usable_path_text(std::string_view text);

// $HOME, else the password database's home folder.
std::filesystem::path home_dir();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path xdg_data_home();

// The application's data folder, named by the application identifier.
std::filesystem::path app_data_dir();

}  // namespace brivon
