#pragma once
// Reads the pixels of one window through the Composite extension: the
// window's own content, even where other windows cover it, copied through
// MIT-SHM (with a plain image request where shared memory is unavailable,
// as on a remote display).

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <optional>

#include "core/image.hpp"
#include "core/result.hpp"

namespace brivon::x11 {

class WindowPixels {
public:
    explicit WindowPixels(Display* display);
    ~WindowPixels();
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    // The window's current content as BGRA; the fourth byte is undefined
    // for windows without an alpha channel. The view stays valid until the
    // next read. Nothing
    // when the window is gone, not viewable, or of a pixel format other
    // than 32 bits per pixel with 8-bit channels.
    std::optional<BgraView> read_once(Window window);

    // The same, read straight from the screen: right only for a window that
    // nothing covers and that lies wholly on the screen, and cheaper.
    std::optional<BgraView> read_visible(Window window);

    // A drawable of the given visual, depth and size (a window's pixmap).
    std::optional<BgraView> read_drawable(Drawable drawable, Visual* visual, int depth, int width, int height);

private:
    bool ensure_shared(std::size_t bytes);
    void release_shared();

    Display* display_;
    XShmSegmentInfo shm_{};
    std::size_t shm_bytes_ = 0;
    bool shm_usable_ = true;
    XImage* plain_image_ = nullptr;
};

}  // namespace brivon::x11
