#pragma once
// Handing files to the desktop: the default application for a file, and the
// file manager showing an item in its folder.

#include <filesystem>

namespace brivon::platform {

// Starts the desktop's default application for the file or folder, without
// waiting for it, with its standard input, output and error on /dev/null.
// False when there is none or it could not be started.
bool open_with_default_application(const std::filesystem::path& path);

// Asks the session's file manager to open the item's folder with the item
// selected (org.freedesktop.FileManager1.ShowItems over D-Bus). False when
// there is no session bus or no file manager answers within the timeout.
bool show_in_file_manager(const std::filesystem::path& path, int timeout_ms);

}  // namespace brivon::platform
