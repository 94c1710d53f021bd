#include "platform/linux/x11_visibility.hpp"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <unordered_map>

#include "platform/linux/x11.hpp"

namespace brivon::x11 {

namespace {

struct Rect {
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;

    bool overlaps(const Rect& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
    }
};

// The child of the root that holds the window (the window manager's frame,
// or the window itself).
std::optional<Window> top_level_of(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    for (int depth = 0; depth < 16; ++depth) {
        Window found_root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &found_root, &parent, &children, &count) == 0) return std::nullopt;
        if (children != nullptr) XFree(children);
        if (parent == root) return window;
        if (parent == None) return std::nullopt;
        window = parent;
    }
    return std::nullopt;
}

}  // namespace

std::vector<bool> fully_visible(Display* display, const std::vector<Window>& windows) {
    std::vector<bool> visible(windows.size(), false);
    const Window root = DefaultRootWindow(display);
    const Rect screen{0, 0, DisplayWidth(display, DefaultScreen(display)),
                      DisplayHeight(display, DefaultScreen(display))};

    Window found_root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &found_root, &parent, &children, &count) == 0) return visible;
    const std::vector<Window> stack(children, children + count);  // bottom to top
    if (children != nullptr) XFree(children);
    std::unordered_map<Window, std::size_t> position;
    for (std::size_t i = 0; i < stack.size(); ++i) position[stack[i]] = i;

    // Rectangles of the painting top-level windows, read once and only when
    // some window lies below them.
    std::vector<std::optional<Rect>> painted(stack.size());
    std::vector<bool> read(stack.size(), false);
    auto painted_rect = [&](std::size_t i) -> const std::optional<Rect>& {
        if (!read[i]) {
            read[i] = true;
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, stack[i], &a) != 0 && a.map_state == IsViewable &&
                a.c_class == InputOutput) {
                painted[i] = Rect{a.x, a.y, a.width + 2L * a.border_width, a.height + 2L * a.border_width};
            }
        }
        return painted[i];
    };

    for (std::size_t k = 0; k < windows.size(); ++k) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, windows[k], &a) == 0 || a.map_state != IsViewable) continue;
        int x = 0;
        int y = 0;
        Window child = None;
        if (!XTranslateCoordinates(display, windows[k], root, 0, 0, &x, &y, &child)) continue;
        const Rect rect{x, y, a.width, a.height};
        if (rect.x < 0 || rect.y < 0 || rect.x + rect.width > screen.width || rect.y + rect.height > screen.height) {
            continue;
        }
        const auto top = top_level_of(display, windows[k]);
        if (!top) continue;
        const auto at = position.find(*top);
        if (at == position.end()) continue;
        bool covered = false;
        for (std::size_t i = at->second + 1; i < stack.size() && !covered; ++i) {
            const auto& above = painted_rect(i);
            covered = above && above->overlaps(rect);
        }
        visible[k] = !covered;
    }
    return visible;
}

OffscreenPaint::OffscreenPaint(Display* display, std::vector<Window> windows, std::chrono::milliseconds limit)
    : display_(display), windows_(std::move(windows)) {
    if (windows_.empty()) return;
    int damage_event = 0;
    int damage_error = 0;
    if (!XDamageQueryExtension(display_, &damage_event, &damage_error)) return;

    {
        XErrorTrap trap(display_);
        for (const Window window : windows_) {
            XCompositeRedirectWindow(display_, window, CompositeRedirectAutomatic);
            damages_.push_back(XDamageCreate(display_, window, XDamageReportNonEmpty));
        }
        trap.failed_after_sync();
    }

    // Each window repaints what was covered once it has a pixmap of its own;
    // wait until every one has drawn something and then a short quiet spell.
    constexpr auto kQuiet = std::chrono::milliseconds(8);
    std::unordered_map<Damage, bool> painted;
    for (const auto damage : damages_) painted[damage] = false;
    std::size_t waiting = damages_.size();
    const auto start = std::chrono::steady_clock::now();
    auto last_paint = start;
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != damage_event + XDamageNotify) continue;
            const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
            XDamageSubtract(display_, notify->damage, None, None);
            last_paint = std::chrono::steady_clock::now();
            auto found = painted.find(notify->damage);
            if (found != painted.end() && !found->second) {
                found->second = true;
                --waiting;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= limit || (waiting == 0 && now - last_paint >= kQuiet)) break;
        const auto until = waiting == 0 ? std::min(last_paint + kQuiet, start + limit) : start + limit;
        const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::max<long>(wait_ms, 1)));
        XFlush(display_);
    }
}

OffscreenPaint::~OffscreenPaint() {
    if (windows_.empty()) return;
    XErrorTrap trap(display_);
    for (const auto damage : damages_) XDamageDestroy(display_, damage);
    for (const Window window : windows_) XCompositeUnredirectWindow(display_, window, CompositeRedirectAutomatic);
    trap.failed_after_sync();
}

}  // namespace brivon::x11
