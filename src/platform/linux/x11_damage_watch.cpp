#include "platform/linux/x11_damage_watch.hpp"

#include <X11/extensions/Xdamage.h>

#include <string>

namespace brivon::x11 {

DamageWatch::DamageWatch() {
    auto display = open_display();
    if (!display) return;
    int error_base = 0;
    if (!XDamageQueryExtension(display.get(), &damage_event_, &error_base)) return;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display.get()));
    compositing_selection_ = XInternAtom(display.get(), name.c_str(), False);
    display_ = std::move(display);
}

DamageWatch::~DamageWatch() { keep_only({}); }

void DamageWatch::take_notice(const XEvent& event, const std::unordered_set<unsigned long>* ignored) {
    if (event.type != damage_event_ + XDamageNotify) return;
    const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
    if (ignored != nullptr && ignored->contains(notify->damage)) return;
    const auto owner = by_damage_.find(notify->damage);
    if (owner == by_damage_.end()) return;
    watched_[owner->second].dirty = true;
}

void DamageWatch::collect() {
    if (!display_) return;
    Display* display = display_.get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        take_notice(event, nullptr);
    }
}

bool DamageWatch::clean(Window window) const {
    const auto found = watched_.find(window);
    return found != watched_.end() && !found->second.dirty;
}

void DamageWatch::mark_clean(const std::vector<Window>& windows) {
    if (!display_ || windows.empty()) return;
    Display* display = display_.get();
    // Notices that reached the queue before the marks were set belong to the
    // drawing that is now forgiven; read the others first.
    collect();
    std::unordered_set<unsigned long> marked;
    {
        XErrorTrap trap(display);
        for (const Window window : windows) {
            auto& watched = watched_[window];
            if (watched.damage == 0) {
                watched.damage = XDamageCreate(display, window, XDamageReportNonEmpty);
                by_damage_[watched.damage] = window;
            }
            // A new damage starts with the whole window in it; emptying it
            // makes the next drawing send a notice.
            XDamageSubtract(display, watched.damage, None, None);
            watched.dirty = false;
            marked.insert(watched.damage);
        }
        // A window that went away meanwhile is never listed again, and the
        // next keep_only drops it.
        trap.failed_after_sync();
    }
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        take_notice(event, &marked);
    }
}

void DamageWatch::keep_only(const std::unordered_set<Window>& windows) {
    if (!display_) return;
    Display* display = display_.get();
    XErrorTrap trap(display);
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (windows.contains(it->first)) {
            ++it;
            continue;
        }
        // The server frees the damage with its window; destroying it again
        // then fails harmlessly inside the trap.
        if (it->second.damage != 0) {
            XDamageDestroy(display, it->second.damage);
            by_damage_.erase(it->second.damage);
        }
        it = watched_.erase(it);
    }
    trap.failed_after_sync();
}

bool DamageWatch::compositing() const {
    return display_ && compositing_selection_ != None &&
           XGetSelectionOwner(display_.get(), compositing_selection_) != None;
}

}  // namespace brivon::x11
