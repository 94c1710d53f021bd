#pragma once
// The application windows of an EWMH desktop and what the window filters
// need to know about each.

#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "capture/window_filter.hpp"
#include "platform/linux/x11.hpp"

namespace brivon::x11 {

// Client windows front to back: the window manager's stacking list
// reversed, or, with no window manager, the root's children reversed (each
// replaced by the client window inside it, when it is a frame).
std::vector<Window> client_windows_front_to_back(Display* display, const Atoms& atoms);

// The facts of one client window, or nothing when it is gone.
std::optional<capture::WindowFacts> read_window_facts(Display* display, const Atoms& atoms, Window window,
                                                      std::optional<unsigned long> current_desktop);

// Whether the id names an existing top-level window: a client the window
// manager lists or has taken (WM_STATE), or a child of the root.
bool top_level_window_exists(Display* display, const Atoms& atoms, Window window);

// The current desktop number, when the window manager publishes it.
std::optional<unsigned long> current_desktop(Display* display, const Atoms& atoms);

}  // namespace brivon::x11
