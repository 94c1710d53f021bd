#include "platform/linux/window_capture.hpp"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

namespace brivon::x11 {

namespace {

// A client answers an exposure with a burst of drawing, done after this long
// without more or this long after it began (a window that draws all the time
// is never quiet); one that does not answer at all is read as it is after
// the limit.
constexpr auto kPaintQuiet = std::chrono::milliseconds(20);
constexpr auto kPaintBurst = std::chrono::milliseconds(100);
constexpr auto kPaintLimit = std::chrono::seconds(1);

}  // namespace

WindowCapture::WindowCapture(DisplayPtr display) : display_(std::move(display)), pixels_(display_.get(), true) {}

std::expected<std::unique_ptr<WindowCapture>, CaptureOpenError> WindowCapture::open(std::uint32_t window) {
    auto display = open_display();
    if (!display || !has_capture_extensions(display.get())) return std::unexpected(CaptureOpenError::Permission);
    Display* dpy = display.get();
    std::unique_ptr<WindowCapture> capture(new WindowCapture(std::move(display)));
    capture->window_ = window;

    XWindowAttributes attributes{};
    if (window == 0 || XGetWindowAttributes(dpy, window, &attributes) == 0) {
        return std::unexpected(CaptureOpenError::WindowGone);
    }
    int damage_error = 0;
    XDamageQueryExtension(dpy, &capture->damage_event_base_, &damage_error);
    {
        XErrorTrap trap(dpy);
        // The exposure the redirect causes is seen here too, and the damage
        // exists before it, so no drawing falls between them.
        XSelectInput(dpy, window, StructureNotifyMask | ExposureMask);
        capture->damage_ = XDamageCreate(dpy, window, XDamageReportNonEmpty);
        capture->expect_paint(false);  // unless the redirect exposes it
        XCompositeRedirectWindow(dpy, window, CompositeRedirectAutomatic);
        if (trap.failed_after_sync()) {
            const bool gone = trap.error_code() == BadWindow || XGetWindowAttributes(dpy, window, &attributes) == 0;
            return std::unexpected(gone ? CaptureOpenError::WindowGone : CaptureOpenError::Failed);
        }
    }
    capture->visual_ = attributes.visual;
    capture->depth_ = attributes.depth;
    capture->width_ = capture->initial_width_ = attributes.width;
    capture->height_ = capture->initial_height_ = attributes.height;
    capture->viewable_ = attributes.map_state == IsViewable;
    // The exposures of the redirect have arrived with the round trip.
    capture->wait_for_events(std::chrono::milliseconds(0));
    return capture;
}

void WindowCapture::expect_paint(bool exposed) {
    painted_ = false;
    exposed_ = exposed;
    drew_ = false;
    paint_expected_at_ = std::chrono::steady_clock::now();
    if (settle_damage_ == 0) settle_damage_ = XDamageCreate(display_.get(), window_, XDamageReportRawRectangles);
}

void WindowCapture::settle() {
    if (painted_) return;
    const auto now = std::chrono::steady_clock::now();
    // Not exposed: the server kept the content for the pixmap (the window
    // was off screen already, for instance under a compositor).
    painted_ = !exposed_ || (drew_ && (now - drew_at_ >= kPaintQuiet || now - first_drew_at_ >= kPaintBurst)) ||
               now - paint_expected_at_ >= kPaintLimit;
    if (!painted_) return;
    changed_ = true;
    XErrorTrap trap(display_.get());
    XDamageDestroy(display_.get(), settle_damage_);
    settle_damage_ = 0;
    trap.failed_after_sync();
}

WindowCapture::~WindowCapture() {
    Display* dpy = display_.get();
    XErrorTrap trap(dpy);
    if (pixmap_ != None) XFreePixmap(dpy, pixmap_);
    if (damage_ != 0) XDamageDestroy(dpy, damage_);
    if (settle_damage_ != 0) XDamageDestroy(dpy, settle_damage_);
    if (!gone_) {
        XCompositeUnredirectWindow(dpy, window_, CompositeRedirectAutomatic);
        XSelectInput(dpy, window_, NoEventMask);
    }
    trap.failed_after_sync();
}

void WindowCapture::handle(const XEvent& event) {
    if (event.type == damage_event_base_ + XDamageNotify) {
        const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
        if (notify->damage != settle_damage_ || settle_damage_ == 0) {
            changed_ = true;
        } else if (exposed_) {
            // The server paints the background of what was exposed before
            // it sends the exposure; drawing after that is the client's.
            const auto now = std::chrono::steady_clock::now();
            if (!drew_) first_drew_at_ = now;
            drew_ = true;
            drew_at_ = now;
        }
        return;
    }
    switch (event.type) {
        case Expose:
            if (event.xexpose.window == window_ && !painted_) exposed_ = true;
            break;
        case ConfigureNotify:
            if (event.xconfigure.window == window_ &&
                (event.xconfigure.width != width_ || event.xconfigure.height != height_)) {
                width_ = event.xconfigure.width;
                height_ = event.xconfigure.height;
                pixmap_stale_ = true;
                changed_ = true;
            }
            break;
        case MapNotify:
            if (event.xmap.window == window_) {
                viewable_ = true;
                pixmap_stale_ = true;
                changed_ = true;
                // Shown again, it paints its new pixmap anew.
                expect_paint(true);
            }
            break;
        case UnmapNotify:
            if (event.xunmap.window == window_) viewable_ = false;
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window_) gone_ = true;
            break;
        default:
            break;
    }
}

void WindowCapture::wait_for_events(std::chrono::milliseconds timeout, int wake_fd) {
    Display* dpy = display_.get();
    if (XPending(dpy) == 0 && timeout.count() > 0) {
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_fd, POLLIN, 0}};
        poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
    }
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        handle(event);
    }
    settle();
}

bool WindowCapture::name_pixmap() {
    Display* dpy = display_.get();
    XErrorTrap trap(dpy);
    if (pixmap_ != None) XFreePixmap(dpy, pixmap_);
    pixmap_ = XCompositeNameWindowPixmap(dpy, window_);
    XWindowAttributes attributes{};
    const bool ok = !trap.failed_after_sync() && XGetWindowAttributes(dpy, window_, &attributes) != 0 &&
                    attributes.map_state == IsViewable;
    if (!ok) {
        if (pixmap_ != None) XFreePixmap(dpy, pixmap_);
        pixmap_ = None;
        trap.failed_after_sync();
        return false;
    }
    // The pixmap has the size the server gave the window, which a resize in
    // flight may already have changed again.
    width_ = attributes.width;
    height_ = attributes.height;
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    pixmap_stale_ = false;
    return true;
}

std::optional<BgraView> WindowCapture::read() {
    if (!readable()) return std::nullopt;
    if (pixmap_stale_ && !name_pixmap()) return std::nullopt;
    Display* dpy = display_.get();
    // Re-arm damage before reading: whatever is drawn from here on reports
    // again, so no change between the two is lost.
    XDamageSubtract(dpy, damage_, None, None);
    changed_ = false;
    auto view = pixels_.read_drawable(pixmap_, visual_, depth_, width_, height_);
    if (!view) {
        // The window may have been resized or unmapped under us.
        pixmap_stale_ = true;
        changed_ = true;
    }
    return view;
}

std::optional<brivon::CursorImage> WindowCapture::cursor() {
    Display* dpy = display_.get();
    XFixesCursorImage* image = XFixesGetCursorImage(dpy);
    if (image == nullptr) return std::nullopt;
    int window_x = 0;
    int window_y = 0;
    Window child = None;
    std::optional<brivon::CursorImage> out;
    XErrorTrap trap(dpy);
    if (XTranslateCoordinates(dpy, window_, DefaultRootWindow(dpy), 0, 0, &window_x, &window_y, &child) &&
        image->width > 0 && image->height > 0) {
        brivon::CursorImage cursor;
        cursor.x = image->x - image->xhot - window_x;
        cursor.y = image->y - image->yhot - window_y;
        cursor.width = image->width;
        cursor.height = image->height;
        cursor.argb.resize(static_cast<std::size_t>(image->width) * image->height);
        // XFixes hands the pixels as longs, whatever their width.
        for (std::size_t i = 0; i < cursor.argb.size(); ++i) {
            cursor.argb[i] = static_cast<std::uint32_t>(image->pixels[i]);
        }
        out = std::move(cursor);
    }
    XFree(image);
    return out;
}

}  // namespace brivon::x11
