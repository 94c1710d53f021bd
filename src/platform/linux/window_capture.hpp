#pragma once
// Continuous capture of one window through Composite and Damage.
//
// The window is redirected off screen for as long as the capture lives, so
// its own content is read even where other windows cover it. Damage tells
// when the content changed, so pixels are read only when something new can
// be seen; a resize gets a new pixmap; an unmapped (minimised) or destroyed
// window simply yields nothing new.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "core/image.hpp"
#include "platform/linux/window_pixels.hpp"
#include "platform/linux/x11.hpp"

namespace brivon::x11 {

enum class CaptureOpenError {
    Permission,  // no display, or it lacks Composite, Damage or MIT-SHM
    WindowGone,  // no such window
    Failed,      // anything else
};

class WindowCapture {
public:
    static std::expected<std::unique_ptr<WindowCapture>, CaptureOpenError> open(std::uint32_t window);
    ~WindowCapture();
    WindowCapture(const WindowCapture&) = delete;
    WindowCapture& operator=(const WindowCapture&) = delete;

    // The window's size when the capture opened.
    int initial_width() const { return initial_width_; }
    int initial_height() const { return initial_height_; }

    // Handles what the server reported, waiting up to `timeout` for news
    // from the server or for wake_fd (when not -1) to become readable.
    void wait_for_events(std::chrono::milliseconds timeout, int wake_fd = -1);

    // Whether the content may differ from the last read (always true before
    // the first read), and whether it can be read at all now.
    bool changed() const { return changed_; }
    bool readable() const { return !gone_ && viewable_; }
    // Whether the window has been destroyed (its program closed it).
    bool gone() const { return gone_; }

    // The current content at the window's current size. The view stays
    // valid until the read after the next one that succeeds.
    std::optional<BgraView> read();

    // The pointer, or nothing when it cannot be read.
    std::optional<brivon::CursorImage> cursor();

private:
    explicit WindowCapture(DisplayPtr display);
    void handle(const XEvent& event);
    bool name_pixmap();

    DisplayPtr display_;
    WindowPixels pixels_;
    Window window_ = None;
    unsigned long damage_ = 0;
    int damage_event_base_ = 0;
    Pixmap pixmap_ = None;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    int width_ = 0;
    int height_ = 0;
    int initial_width_ = 0;
    int initial_height_ = 0;
    bool pixmap_stale_ = true;
    bool changed_ = true;
    bool viewable_ = false;
    bool gone_ = false;
};

}  // namespace brivon::x11
