#include "platform/linux/x11_windows.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <memory>
#include <ranges>

namespace brivon::x11 {

namespace {

constexpr unsigned long kAllDesktops = 0xFFFFFFFFul;
constexpr long kIconicState = 3;

bool has_wm_state(Display* display, const Atoms& atoms, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, atoms.wm_state, 0, 0, False, AnyPropertyType, &type, &format,
                                          &count, &remaining, &data);
    if (data != nullptr) XFree(data);
    return status == Success && type != None;
}

std::vector<Window> children_bottom_to_top(Display* display, Window window) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
        out.assign(children, children + count);
    }
    if (children != nullptr) XFree(children);
    return out;
}

// The client inside a frame: the nearest descendant carrying WM_STATE.
std::optional<Window> find_client(Display* display, const Atoms& atoms, Window window, int depth) {
    if (has_wm_state(display, atoms, window)) return window;
    if (depth == 0) return std::nullopt;
    const auto children = children_bottom_to_top(display, window);
    for (const Window child : std::views::reverse(children)) {
        if (auto client = find_client(display, atoms, child, depth - 1)) return client;
    }
    return std::nullopt;
}

std::optional<long> wm_state(Display* display, const Atoms& atoms, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, atoms.wm_state, 0, 2, False, atoms.wm_state, &type, &format,
                                          &count, &remaining, &data);
    std::optional<long> out;
    if (status == Success && type == atoms.wm_state && format == 32 && count >= 1 && data != nullptr) {
        out = reinterpret_cast<const long*>(data)[0];
    }
    if (data != nullptr) XFree(data);
    return out;
}

}  // namespace

std::vector<Window> client_windows_front_to_back(Display* display, const Atoms& atoms) {
    const Window root = DefaultRootWindow(display);
    if (auto stacking = get_windows(display, root, atoms.net_client_list_stacking)) {
        std::reverse(stacking->begin(), stacking->end());
        return *stacking;
    }
    std::vector<Window> out;
    const auto children = children_bottom_to_top(display, root);
    for (const Window child : std::views::reverse(children)) {
        if (auto client = find_client(display, atoms, child, 2)) {
            out.push_back(*client);
            continue;
        }
        // Without a window manager nothing carries WM_STATE; the top-level
        // windows themselves are the clients, except pop-ups and menus.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, child, &attributes) != 0 && attributes.override_redirect == False) {
            out.push_back(child);
        }
    }
    return out;
}

bool top_level_window_exists(Display* display, const Atoms& atoms, Window window) {
    if (window == None) return false;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    if (auto clients = get_windows(display, DefaultRootWindow(display), atoms.net_client_list_stacking)) {
        if (std::find(clients->begin(), clients->end(), window) != clients->end()) return true;
    }
    if (has_wm_state(display, atoms, window)) return true;
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    return parent == root;
}

std::optional<unsigned long> current_desktop(Display* display, const Atoms& atoms) {
    auto values = get_cardinals(display, DefaultRootWindow(display), atoms.net_current_desktop);
    if (!values || values->empty()) return std::nullopt;
    return values->front();
}

std::optional<capture::WindowFacts> read_window_facts(Display* display, const Atoms& atoms, Window window,
                                                      std::optional<unsigned long> desktop_now) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;

    capture::WindowFacts facts;
    facts.viewable = attributes.map_state == IsViewable;

    bool skip_taskbar = false;
    if (auto states = get_atoms(display, window, atoms.net_wm_state)) {
        for (const Atom state : *states) {
            if (state == atoms.net_wm_state_hidden) facts.minimized = true;
            if (state == atoms.net_wm_state_skip_taskbar) skip_taskbar = true;
        }
    }
    if (wm_state(display, atoms, window) == kIconicState) facts.minimized = true;

    if (desktop_now) {
        if (auto desktop = get_cardinals(display, window, atoms.net_wm_desktop); desktop && !desktop->empty()) {
            const unsigned long value = desktop->front() & 0xFFFFFFFFul;
            facts.other_desktop = value != kAllDesktops && value != *desktop_now;
        }
    }

    // The first type the window names that we know decides, as the window
    // manager itself reads the list.
    if (auto types = get_atoms(display, window, atoms.net_wm_window_type)) {
        for (const Atom type : *types) {
            if (type == atoms.type_desktop || type == atoms.type_dock) {
                facts.desktop_or_dock = true;
                break;
            }
            if (type == atoms.type_utility || type == atoms.type_toolbar || type == atoms.type_menu ||
                type == atoms.type_splash || type == atoms.type_notification || type == atoms.type_dropdown_menu ||
                type == atoms.type_popup_menu || type == atoms.type_tooltip || type == atoms.type_combo ||
                type == atoms.type_dnd) {
                facts.tool = true;
                break;
            }
            if (type == atoms.type_normal || type == atoms.type_dialog) break;
        }
    }
    if (skip_taskbar) facts.tool = true;

    long width = attributes.width + 2L * attributes.border_width;
    long height = attributes.height + 2L * attributes.border_width;
    if (auto extents = get_cardinals(display, window, atoms.net_frame_extents); extents && extents->size() == 4) {
        const auto& e = *extents;
        width += static_cast<long>(e[0] & 0xFFFF) + static_cast<long>(e[1] & 0xFFFF);
        height += static_cast<long>(e[2] & 0xFFFF) + static_cast<long>(e[3] & 0xFFFF);
    }
    facts.has_rect = true;
    facts.width = static_cast<int>(std::min<long>(width, 0x7FFFFFFF));
    facts.height = static_cast<int>(std::min<long>(height, 0x7FFFFFFF));

    if (auto pid = get_cardinals(display, window, atoms.net_wm_pid);
        pid && !pid->empty() && pid->front() != 0 && pid->front() <= 0xFFFFFFFFul) {
        facts.pid = static_cast<std::uint32_t>(pid->front());
    } else if (auto client_pid = get_client_pid(display, window)) {
        facts.pid = *client_pid;
    }
    return facts;
}

}  // namespace brivon::x11
