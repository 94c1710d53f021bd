#pragma once
// The one place that talks to Xlib directly.
//
// Xlib reports protocol errors through a process-wide handler that, by
// default, ends the process. We install our own once: errors raised while an
// XErrorTrap is active on the current thread are recorded there, others are
// ignored. Each thread that uses X opens its own connection, so the trap of
// one thread never sees another's errors.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace brivon::x11 {

// Must run before any other Xlib call; later calls do nothing.
void init_threads();

struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens the display named by $DISPLAY, or nothing when it is not reachable.
DisplayPtr open_display();

// Whether the display offers what window capture needs: Composite 0.2 or
// later (window pixmaps), Damage and MIT-SHM.
bool has_capture_extensions(Display* display);
// The names of the extensions capture needs that the server lacks
// ("Composite", "Damage", "MIT-SHM").
std::vector<std::string_view> missing_capture_extensions(Display* display);

// Collects protocol errors raised on this thread while it is alive. Requests
// that wait for a reply report their error through their own return value,
// so a trap is only needed around requests that have none.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to process every request sent so far and tells
    // whether any of them failed since the trap was set or last checked.
    bool failed_after_sync();

    // The first error code seen since the trap was set or last checked, 0 if none.
    int error_code() const { return error_code_; }

private:
    friend int record_error(Display*, XErrorEvent*);
    Display* display_;
    XErrorTrap* previous_;
    int error_code_ = 0;
};

// Interned atoms, looked up once per connection.
struct Atoms {
    explicit Atoms(Display* display);
    Atom net_client_list_stacking, net_current_desktop, net_wm_desktop, net_wm_state, net_wm_state_hidden,
        net_wm_state_skip_taskbar, net_wm_window_type, net_wm_pid, net_wm_name, net_frame_extents, utf8_string,
        wm_state, type_desktop, type_dock, type_toolbar, type_menu, type_utility, type_splash, type_dialog, type_normal,
        type_dropdown_menu, type_popup_menu, type_tooltip, type_notification, type_combo, type_dnd;
};

// Property readers. Each answers nothing when the property is missing, has
// another type or format, or the window is gone (the protocol error goes to
// the process-wide handler, which drops it).
std::optional<std::vector<unsigned long>> get_cardinals(Display* display, Window window, Atom property);
std::optional<std::vector<Atom>> get_atoms(Display* display, Window window, Atom property);
std::optional<std::vector<Window>> get_windows(Display* display, Window window, Atom property);

// The window's title as UTF-8: _NET_WM_NAME, else WM_NAME in its encoding.
std::optional<std::string> get_title(Display* display, const Atoms& atoms, Window window);

// WM_CLASS: instance and class names.
struct WmClass {
    std::string instance;
    std::string class_name;
};
std::optional<WmClass> get_wm_class(Display* display, Window window);

// The client's process id as the X server knows it (X-Resource extension),
// for windows whose client did not set _NET_WM_PID.
std::optional<std::uint32_t> get_client_pid(Display* display, Window window);

}  // namespace brivon::x11
