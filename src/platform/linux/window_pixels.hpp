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
    // With keep_previous, reads alternate between two buffers (below);
    // without, one buffer serves every read.
    explicit WindowPixels(Display* display, bool keep_previous = false);
    ~WindowPixels();
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    // The content of a window that is redirected off screen (by a capture
    // or a DamageWatch), read from its named pixmap:
    // its own pixels, also where other windows cover it. BGRA; the fourth
    // byte is undefined for windows without an alpha channel. The view
    // stays valid until the next read. Nothing when the window is gone,
    // not viewable, not redirected, or of a pixel format other than 32 bits
    // per pixel with 8-bit channels.
    std::optional<BgraView> read_offscreen(Window window);

    // A drawable of the given visual, depth and size (a window's pixmap).
    std::optional<BgraView> read_drawable(Drawable drawable, Visual* visual, int depth, int width, int height);

private:
    // With keep_previous, reads alternate between two buffers, so the view
    // of the last read that worked stays valid through the next read,
    // whether that works or not: a caller may hold on to it without copying.
    struct Buffer {
        XShmSegmentInfo shm{};
        std::size_t bytes = 0;
        XImage* plain = nullptr;  // used where shared memory is not
    };

    bool ensure_shared(Buffer& buffer, std::size_t bytes);
    void release(Buffer& buffer);

    Display* display_;
    Buffer buffers_[2];
    int next_ = 0;  // the buffer the next read goes to
    bool keep_previous_ = false;
    bool shm_usable_ = true;
};

}  // namespace brivon::x11
