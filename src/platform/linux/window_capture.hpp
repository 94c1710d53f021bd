#pragma once
// Continuous capture of one window through Composite and Damage.
//
// The window is redirected off screen for as long as the capture lives, so
// its own content is read even where other windows cover it. Damage tells
// when the content changed, so pixels are read only when something new can
// be seen; a resize gets a new pixmap; an unmapped (minimised) or destroyed
// window simply yields nothing new. A window that the redirect (or being
// shown again) exposes has only its background in the new pixmap until its
// client paints: it is read once it has, or after a second at most.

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
    bool readable() const { return !gone_ && viewable_ && painted_; }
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
    // From here on the pixmap counts as unpainted until the client draws
    // after an exposure.
    void expect_paint(bool exposed);
    // Decides whether the client has painted since.
    void settle();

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
    // Whether the pixmap holds the client's own painting; while not: a
    // second damage that reports every drawing on its own, whether the
    // window was exposed, and when the client first and last drew since.
    bool painted_ = false;
    unsigned long settle_damage_ = 0;
    bool exposed_ = false;
    bool drew_ = false;
    std::chrono::steady_clock::time_point first_drew_at_{};
    std::chrono::steady_clock::time_point drew_at_{};
    std::chrono::steady_clock::time_point paint_expected_at_{};
};

}  // namespace brivon::x11
