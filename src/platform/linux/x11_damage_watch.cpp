#include "platform/linux/x11_damage_watch.hpp"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <iterator>

namespace brivon::x11 {

namespace {

// A client answers an exposure with a burst of drawing; the burst counts as
// done after this long without more, or this long after it began (a window
// that draws all the time is never quiet).
constexpr auto kPaintQuiet = std::chrono::milliseconds(20);
constexpr auto kPaintBurst = std::chrono::milliseconds(100);

}  // namespace

DamageWatch::DamageWatch() {
    auto display = open_display();
    if (!display) return;
    int error_base = 0;
    int composite_event = 0;
    if (!XDamageQueryExtension(display.get(), &damage_event_, &error_base) ||
        !XCompositeQueryExtension(display.get(), &composite_event, &error_base)) {
        return;
    }
    display_ = std::move(display);
}

DamageWatch::~DamageWatch() { keep_only({}); }

void DamageWatch::take_notice(const XEvent& event) {
    if (event.type == Expose) {
        const auto found = watched_.find(event.xexpose.window);
        if (found != watched_.end() && found->second.settle_damage != 0) found->second.exposed = true;
        return;
    }
    if (event.type != damage_event_ + XDamageNotify) return;
    const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
    if (const auto settling = by_settle_damage_.find(notify->damage); settling != by_settle_damage_.end()) {
        Watched& watched = watched_[settling->second];
        // The server paints the background of what the redirect exposed
        // before it sends the exposure; whatever is drawn after the
        // exposure arrived is the client's answer.
        if (watched.exposed) {
            const auto now = Clock::now();
            if (!watched.drew) watched.first_drew_at = now;
            watched.drew = true;
            watched.drew_at = now;
        }
        return;
    }
    const auto owner = by_damage_.find(notify->damage);
    if (owner == by_damage_.end()) return;
    Watched& watched = watched_[owner->second];
    // A notice sent before the window was marked clean belongs to drawing
    // that no longer counts.
    if (notify->serial < watched.clean_serial) return;
    watched.dirty = true;
}

void DamageWatch::read_queue() {
    Display* display = display_.get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        take_notice(event);
    }
}

std::size_t DamageWatch::settle(const std::vector<Window>& waiting) {
    const auto now = Clock::now();
    std::size_t unpainted = 0;
    // Destroying the damage of a window that is gone fails; outside a trap
    // the failure is dropped, and a trap here would cost a round trip each
    // time the listing looks.
    for (const Window window : waiting) {
        const auto found = watched_.find(window);
        if (found == watched_.end()) continue;
        Watched& watched = found->second;
        // Not exposed: the server kept the window's content for the pixmap
        // (it was off screen already, for instance under a compositor).
        if (!watched.painted && (!watched.exposed || (watched.drew && (now - watched.drew_at >= kPaintQuiet ||
                                                                       now - watched.first_drew_at >= kPaintBurst)))) {
            watched.painted = true;
            by_settle_damage_.erase(watched.settle_damage);
            XDamageDestroy(display_.get(), watched.settle_damage);
            watched.settle_damage = 0;
        }
        if (!watched.painted) ++unpainted;
    }
    XFlush(display_.get());
    return unpainted;
}

void DamageWatch::collect() {
    if (!display_) return;
    read_queue();
    std::vector<Window> waiting;
    for (const auto& [window, watched] : watched_) {
        if (!watched.painted) waiting.push_back(window);
    }
    settle(waiting);
}

void DamageWatch::start(const std::vector<Window>& windows, const std::vector<Window>& releasing) {
    if (!display_) return;
    Display* display = display_.get();
    read_queue();
    XErrorTrap trap(display);
    bool sent = false;
    auto next_release = releasing.begin();
    const auto release_one = [&] {
        for (; next_release != releasing.end(); ++next_release) {
            if (const auto found = watched_.find(*next_release); found != watched_.end()) {
                forget(found);
                sent = true;
                ++next_release;
                return;
            }
        }
    };
    for (const Window window : windows) {
        if (watched_.contains(window)) continue;
        release_one();
        Watched& watched = watched_[window];
        // The exposure the redirect causes is seen here too, and both
        // damages exist before it, so no drawing falls between them.
        XSelectInput(display, window, ExposureMask);
        watched.damage = XDamageCreate(display, window, XDamageReportNonEmpty);
        by_damage_[watched.damage] = window;
        watched.settle_damage = XDamageCreate(display, window, XDamageReportRawRectangles);
        by_settle_damage_[watched.settle_damage] = window;
        XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
        sent = true;
    }
    while (next_release != releasing.end()) release_one();
    // A window that went away meanwhile never paints; it is not listed
    // again, and keep_only or release drops it. After the round trip every
    // exposure of the redirects has arrived.
    if (sent) trap.failed_after_sync();
}

void DamageWatch::wait_for_paint(const std::vector<Window>& windows, Clock::time_point deadline) {
    if (!display_) return;
    Display* display = display_.get();
    std::vector<Window> waiting;
    for (const Window window : windows) {
        const auto found = watched_.find(window);
        if (found == watched_.end()) continue;
        if (found->second.painted) return;
        waiting.push_back(window);
    }
    if (waiting.empty()) return;
    for (;;) {
        read_queue();
        const std::size_t unpainted = settle(waiting);
        if (unpainted < waiting.size()) return;
        const auto now = Clock::now();
        if (now >= deadline) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::clamp<long>(std::min(left, kPaintQuiet).count(), 1, kPaintQuiet.count())));
    }
}

bool DamageWatch::painted(Window window) const {
    const auto found = watched_.find(window);
    return found != watched_.end() && found->second.painted;
}

bool DamageWatch::clean(Window window) const {
    const auto found = watched_.find(window);
    return found != watched_.end() && found->second.painted && !found->second.dirty;
}

void DamageWatch::mark_clean(const std::vector<Window>& windows) {
    if (!display_ || windows.empty()) return;
    Display* display = display_.get();
    read_queue();
    XErrorTrap trap(display);
    for (const Window window : windows) {
        const auto found = watched_.find(window);
        if (found == watched_.end()) continue;
        // Emptying the damage makes the next drawing send a notice; those
        // sent before it are ignored by their serial.
        found->second.clean_serial = NextRequest(display);
        XDamageSubtract(display, found->second.damage, None, None);
        found->second.dirty = false;
    }
    trap.failed_after_sync();
}

void DamageWatch::forget(std::unordered_map<Window, Watched>::iterator watched) {
    // The server frees the damage with its window; a window already gone
    // makes these fail harmlessly inside the caller's trap.
    Display* display = display_.get();
    XDamageDestroy(display, watched->second.damage);
    by_damage_.erase(watched->second.damage);
    if (watched->second.settle_damage != 0) {
        XDamageDestroy(display, watched->second.settle_damage);
        by_settle_damage_.erase(watched->second.settle_damage);
    }
    XCompositeUnredirectWindow(display, watched->first, CompositeRedirectAutomatic);
    XSelectInput(display, watched->first, NoEventMask);
    watched_.erase(watched);
}

void DamageWatch::keep_only(const std::unordered_set<Window>& windows) {
    if (!display_) return;
    XErrorTrap trap(display_.get());
    for (auto it = watched_.begin(); it != watched_.end();) {
        const auto next = std::next(it);
        if (!windows.contains(it->first)) forget(it);
        it = next;
    }
    trap.failed_after_sync();
}

void DamageWatch::release(const std::vector<Window>& windows) {
    if (!display_ || windows.empty()) return;
    XErrorTrap trap(display_.get());
    for (const Window window : windows) {
        if (const auto found = watched_.find(window); found != watched_.end()) forget(found);
    }
    trap.failed_after_sync();
}

}  // namespace brivon::x11
