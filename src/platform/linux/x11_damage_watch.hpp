#pragma once
// Which windows have drawn anything since they were last looked at. Keeps its
// own connection, whose only events are the Damage notices of the watched
// windows; nobody reads them between calls, and with one notice per window
// until it is marked clean again, they cannot pile up.

#include <X11/Xlib.h>

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/linux/x11.hpp"

namespace brivon::x11 {

class DamageWatch {
public:
    DamageWatch();
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // False without a display or without the Damage extension: every window
    // then counts as drawn.
    bool usable() const { return display_ != nullptr; }

    // Reads the notices that have arrived; a window that drew is dirty from
    // then on, until it is marked clean.
    void collect();

    // Whether the window is watched and has not drawn since it was marked.
    bool clean(Window window) const;

    // Watches these windows from now on, each clean until it draws again.
    // What they drew before this call, including notices already on their
    // way, no longer counts.
    void mark_clean(const std::vector<Window>& windows);

    // Stops watching every window but these.
    void keep_only(const std::unordered_set<Window>& windows);

    // Whether a compositing manager runs: it keeps every window's whole
    // content, so a window drawing under others is seen as it draws.
    bool compositing() const;

private:
    struct Watched {
        unsigned long damage = 0;
        bool dirty = false;
    };
    void take_notice(const XEvent& event, const std::unordered_set<unsigned long>* ignored);

    DisplayPtr display_;
    int damage_event_ = 0;
    Atom compositing_selection_ = None;
    std::unordered_map<Window, Watched> watched_;
    std::unordered_map<unsigned long, Window> by_damage_;
};

}  // namespace brivon::x11
