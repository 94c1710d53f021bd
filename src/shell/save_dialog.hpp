#pragma once
// The desktop's own save dialog, asked from a worker thread: where a video
// the person exports goes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "shell/ui_thread.hpp"

namespace brivon::shell {

// Shows a save dialog for an MP4 video over the window parent gives (on the
// UI thread; it may give none), starting in the Videos folder with the
// suggested name, and asking before replacing a file. Blocks the calling
// thread, which must not be the UI thread, until the person answers; nothing
// when they cancel or the program is ending.
std::optional<std::filesystem::path> ask_save_path(const UiThread& ui, std::function<GtkWindow*()> parent,
                                                   const std::string& title, const std::string& suggested_name);

}  // namespace brivon::shell
