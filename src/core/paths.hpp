#pragma once
// Per-user folders as the XDG base-directory rules give them.

#include <filesystem>

namespace brivon {

// $HOME, else the password database's home folder.
std::filesystem::path home_dir();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path xdg_data_home();

// The application's data folder, named by the application identifier.
std::filesystem::path app_data_dir();

}  // namespace brivon
