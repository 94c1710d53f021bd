#pragma once
// Reads a small picture of a window: its off-screen content scaled down
// inside the X server with the Render extension, so that only the small
// picture crosses to this process (through MIT-SHM) instead of the whole
// window, and nothing of full size is allocated here.
//
// Scaling is bilinear. A reduction by more than two is done in two steps,
// one of them by exactly two (which bilinear filtering turns into the mean of
// each 2 x 2 block), so that no more than a few source pixels are skipped:
// up to four times, every source pixel counts. The scratch pictures in the
// server are kept for the next read and never exceed twice the output size.

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <optional>

#include "capture/still_image.hpp"
#include "core/image.hpp"
#include "platform/linux/window_pixels.hpp"

namespace brivon::x11 {

// The steps from a window of width x height to its picture within max_side:
// one, when that halves the longer side at most; else two, through a middle
// size that is either half the window (up to four times larger than the
// picture) or twice the picture.
struct ScaleSteps {
    capture::Size middle;
    capture::Size out;
    bool two = false;
    friend bool operator==(const ScaleSteps&, const ScaleSteps&) = default;
};
ScaleSteps scaling_steps(int width, int height, int max_side);

class WindowScaler {
public:
    // Reads through the display, which must outlive the scaler; every read
    // must come from the thread that uses the display.
    explicit WindowScaler(Display* display);
    ~WindowScaler();
    WindowScaler(const WindowScaler&) = delete;
    WindowScaler& operator=(const WindowScaler&) = delete;

    // False when the server lacks Render 0.6 (transforms and filters) or a
    // 24-bit true-colour visual to read the result with.
    bool usable() const { return visual_ != nullptr; }

    // The content of a window that is redirected off screen, scaled to fit
    // within max_side pixels on its longer side as fit_within rounds it
    // (never enlarged). BGRX: the fourth byte is undefined. The view stays
    // valid until the next read. Nothing when the window is gone, not
    // viewable, not redirected, of a visual Render does not know, or when
    // the scaler is not usable.
    std::optional<BgraView> read_scaled(Window window, int max_side);

private:
    // A picture of the server's that a step renders into, as large as the
    // largest use so far.
    struct Target {
        Pixmap pixmap = None;
        Picture picture = None;
        int width = 0;
        int height = 0;
    };
    bool ensure(Target& target, int width, int height);
    void release(Target& target);
    // Renders the top-left source_w x source_h of source into the top-left
    // width x height of target.
    void scale(Picture source, int source_w, int source_h, const Target& target, int width, int height);

    Display* display_;
    WindowPixels pixels_;
    Visual* visual_ = nullptr;
    XRenderPictFormat* format_ = nullptr;  // 24-bit RGB, for the targets
    Target middle_;
    Target final_;
};

}  // namespace brivon::x11
