#include "platform/linux/window_scaler.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>

#include "platform/linux/x11.hpp"

namespace brivon::x11 {

ScaleSteps scaling_steps(int width, int height, int max_side) {
    const capture::Size out = capture::fit_within(width, height, max_side);
    const int longest = std::max({width, height, 1});
    const int target = std::max(out.width, out.height);
    if (longest <= 2 * target) return {out, out, false};
    if (longest <= 4 * target) return {{std::max(1, (width + 1) / 2), std::max(1, (height + 1) / 2)}, out, true};
    return {{2 * out.width, 2 * out.height}, out, true};
}

WindowScaler::WindowScaler(Display* display) : display_(display), pixels_(display) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XRenderQueryExtension(display, &event_base, &error_base) == 0 ||
        XRenderQueryVersion(display, &major, &minor) == 0 || (major == 0 && minor < 6)) {
        return;
    }
    format_ = XRenderFindStandardFormat(display, PictStandardRGB24);
    XVisualInfo info{};
    if (format_ == nullptr || XMatchVisualInfo(display, DefaultScreen(display), 24, TrueColor, &info) == 0) return;
    // The result is read as BGRX bytes.
    if (info.red_mask != 0xFF0000 || info.green_mask != 0xFF00 || info.blue_mask != 0xFF) return;
    visual_ = info.visual;
}

WindowScaler::~WindowScaler() {
    release(middle_);
    release(final_);
}

void WindowScaler::release(Target& target) {
    if (target.picture != None) XRenderFreePicture(display_, target.picture);
    if (target.pixmap != None) XFreePixmap(display_, target.pixmap);
    target = Target{};
}

bool WindowScaler::ensure(Target& target, int width, int height) {
    if (target.width >= width && target.height >= height) return true;
    const int w = std::max(target.width, width);
    const int h = std::max(target.height, height);
    XErrorTrap trap(display_);
    release(target);
    target.pixmap =
        XCreatePixmap(display_, DefaultRootWindow(display_), static_cast<unsigned>(w), static_cast<unsigned>(h), 24);
    // Samples that fall beyond the edge repeat it rather than fade to black.
    XRenderPictureAttributes attributes{};
    attributes.repeat = RepeatPad;
    target.picture = XRenderCreatePicture(display_, target.pixmap, format_, CPRepeat, &attributes);
    target.width = w;
    target.height = h;
    if (!trap.failed_after_sync()) return true;
    release(target);
    trap.failed_after_sync();
    return false;
}

void WindowScaler::scale(Picture source, int source_w, int source_h, const Target& target, int width, int height) {
    // Render samples the source at the transformed centre of each output
    // pixel: at (x + 0.5) * source_w / width.
    XTransform transform{{{XDoubleToFixed(static_cast<double>(source_w) / width), 0, 0},
                          {0, XDoubleToFixed(static_cast<double>(source_h) / height), 0},
                          {0, 0, XDoubleToFixed(1)}}};
    XRenderSetPictureTransform(display_, source, &transform);
    const bool same = source_w == width && source_h == height;
    XRenderSetPictureFilter(display_, source, same ? FilterNearest : FilterBilinear, nullptr, 0);
    XRenderComposite(display_, PictOpSrc, source, None, target.picture, 0, 0, 0, 0, 0, 0, static_cast<unsigned>(width),
                     static_cast<unsigned>(height));
}

std::optional<BgraView> WindowScaler::read_scaled(Window window, int max_side) {
    if (!usable()) return std::nullopt;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return std::nullopt;
    if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0) return std::nullopt;
    XRenderPictFormat* source_format = XRenderFindVisualFormat(display_, attributes.visual);
    if (source_format == nullptr) return std::nullopt;
    const ScaleSteps steps = scaling_steps(attributes.width, attributes.height, max_side);
    if (!ensure(final_, steps.out.width, steps.out.height)) return std::nullopt;
    if (steps.two && !ensure(middle_, steps.middle.width, steps.middle.height)) return std::nullopt;

    // Naming the pixmap of a window that nobody redirects fails, and so does
    // all that uses it: this never makes a pixmap of its own, which would
    // start out unpainted.
    XErrorTrap trap(display_);
    const Pixmap pixmap = XCompositeNameWindowPixmap(display_, window);
    const Picture source = XRenderCreatePicture(display_, pixmap, source_format, 0, nullptr);
    if (steps.two) {
        scale(source, attributes.width, attributes.height, middle_, steps.middle.width, steps.middle.height);
        scale(middle_.picture, steps.middle.width, steps.middle.height, final_, steps.out.width, steps.out.height);
    } else {
        scale(source, attributes.width, attributes.height, final_, steps.out.width, steps.out.height);
    }
    XRenderFreePicture(display_, source);
    XFreePixmap(display_, pixmap);
    // The read's own round trip delivers any failure of the requests above
    // to this trap.
    auto view = pixels_.read_drawable(final_.pixmap, visual_, 24, steps.out.width, steps.out.height);
    if (trap.error_code() != 0) return std::nullopt;
    return view;
}

}  // namespace brivon::x11
