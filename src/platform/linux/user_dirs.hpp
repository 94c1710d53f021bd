#pragma once
// The XDG user folders (Videos, Documents, ...) as xdg-user-dirs records
// them in $XDG_CONFIG_HOME/user-dirs.dirs. Read anew on every call: nothing
// is cached, so a change made while the program runs is seen at once.

#include <filesystem>
#include <optional>
#include <string_view>

namespace brivon::platform {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path xdg_config_home();

// The folder the file names for XDG_<name>_DIR ("VIDEOS", "DOCUMENTS"), when
// it is named, is not the home folder itself (xdg-user-dirs' way of
// switching a folder off) and exists as a folder.
std::optional<std::filesystem::path> xdg_user_dir(std::string_view name);

// The value of XDG_<name>_DIR in the text of a user-dirs.dirs file, with
// "$HOME" expanded to home; nothing when the key is absent or its value is
// neither "$HOME..." nor an absolute path. The last assignment wins.
std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view name,
                                                     const std::filesystem::path& home);

}  // namespace brivon::platform
