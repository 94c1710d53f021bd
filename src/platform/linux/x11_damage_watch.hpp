#pragma once
// Keeps windows off screen and tells which have drawn since they were last
// looked at.
//
// Every watched window is redirected through Composite for as long as it is
// watched, so its named pixmap always holds its whole content, also where
// other windows cover it, and Damage reports all of its drawing, seen on the
// screen or not. Redirecting a window that was drawn straight to the screen
// exposes it: until its client has painted again, the pixmap holds only the
// window's background (or whatever lay on the screen there), so such a
// window counts as painted only once it has drawn after the redirect.
//
// Keeps its own connection, whose only events are the Damage notices and
// exposures of the watched windows; nobody reads them between calls, and
// with one notice per window until it is marked clean again, they cannot
// pile up. The same thread may read the watched windows' pixmaps through
// it. The redirections end with the object (or its connection).

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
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

    // False without a display or without the Composite or Damage extension:
    // nothing is then watched and no window counts as painted.
    bool usable() const { return display_ != nullptr; }

    // Reads the notices that have arrived; a window that drew is dirty from
    // then on, until it is marked clean.
    void collect();

    using Clock = std::chrono::steady_clock;

    // Watches these windows from now on: those not watched yet are
    // redirected off screen, where their clients start painting. The
    // windows in `releasing` are released first, each just before one of
    // these is redirected, so that the server can give the new pixmap the
    // memory it takes from the old one rather than return that memory to
    // the system and ask for new (which costs it far more).
    void start(const std::vector<Window>& windows, const std::vector<Window>& releasing = {});

    // Waits until at least one of these watched windows has painted its
    // content off screen (or needed no repaint), or until the deadline.
    void wait_for_paint(const std::vector<Window>& windows, Clock::time_point deadline);

    // Whether the window is watched and its off-screen content is its own
    // painting, not an unpainted background.
    bool painted(Window window) const;

    // Whether the window is painted and has not drawn since it was marked.
    bool clean(Window window) const;

    // Each of these watched windows is clean until it draws again. What
    // they drew before this call, including notices already on their way,
    // no longer counts.
    void mark_clean(const std::vector<Window>& windows);

    // Stops watching every window but these, and returns the others to the
    // screen.
    void keep_only(const std::unordered_set<Window>& windows);

    // Stops watching these windows and returns them to the screen, which
    // frees their off-screen pixmaps.
    void release(const std::vector<Window>& windows);

    // The watch's own connection, for reading the watched windows' pixmaps
    // on the thread that uses the watch; null when not usable.
    Display* display() const { return display_.get(); }

private:
    struct Watched {
        unsigned long damage = 0;
        bool dirty = true;
        bool painted = false;
        // While not painted: a second damage that reports every drawing on
        // its own, whether the redirect exposed the window, and when the
        // client first and last drew after that exposure.
        unsigned long settle_damage = 0;
        bool exposed = false;
        bool drew = false;
        Clock::time_point first_drew_at{};
        Clock::time_point drew_at{};
        // Notices older than this request predate the last mark_clean.
        unsigned long clean_serial = 0;
    };
    void take_notice(const XEvent& event);
    void forget(std::unordered_map<Window, Watched>::iterator watched);
    void read_queue();
    // Marks the windows that are done painting; how many of the watched
    // ones are not.
    std::size_t settle(const std::vector<Window>& waiting);

    DisplayPtr display_;
    int damage_event_ = 0;
    std::unordered_map<Window, Watched> watched_;
    std::unordered_map<unsigned long, Window> by_damage_;
    std::unordered_map<unsigned long, Window> by_settle_damage_;
};

}  // namespace brivon::x11
