#pragma once
// Which windows show all of their content on the screen right now, and how
// to make the others paint theirs off screen.

#include <X11/Xlib.h>

#include <chrono>
#include <vector>

namespace brivon::x11 {

// For each window: true when it lies wholly on the screen and no viewable
// top-level window above it overlaps it. Windows that cannot be read count
// as covered.
std::vector<bool> fully_visible(Display* display, const std::vector<Window>& windows);

// Redirects covered windows off screen so that each paints its whole
// content into a pixmap of its own, and waits (up to the limit) until each
// has painted. The windows return to the screen when the object goes.
class OffscreenPaint {
public:
    OffscreenPaint(Display* display, std::vector<Window> windows, std::chrono::milliseconds limit);
    ~OffscreenPaint();
    OffscreenPaint(const OffscreenPaint&) = delete;
    OffscreenPaint& operator=(const OffscreenPaint&) = delete;

private:
    Display* display_;
    std::vector<Window> windows_;
    std::vector<unsigned long> damages_;
};

}  // namespace brivon::x11
