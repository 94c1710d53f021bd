#include "platform/linux/x11.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <mutex>

#include "core/text.hpp"

namespace brivon::x11 {

namespace {

thread_local XErrorTrap* current_trap = nullptr;
std::once_flag handler_once;

}  // namespace

int record_error(Display* display, XErrorEvent* event) {
    for (XErrorTrap* trap = current_trap; trap != nullptr; trap = trap->previous_) {
        if (trap->display_ == display) {
            if (trap->error_code_ == 0) trap->error_code_ = event->error_code;
            break;
        }
    }
    // Errors outside a trap are dropped: a window that vanished between two
    // requests must never end the process.
    return 0;
}

void init_threads() {
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}

void DisplayCloser::operator()(Display* display) const {
    if (display != nullptr) XCloseDisplay(display);
}

DisplayPtr open_display() {
    init_threads();
    std::call_once(handler_once, [] { XSetErrorHandler(record_error); });
    return DisplayPtr(XOpenDisplay(nullptr));
}

std::vector<std::string_view> missing_capture_extensions(Display* display) {
    std::vector<std::string_view> missing;
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 2;
    if (!XCompositeQueryExtension(display, &event_base, &error_base) ||
        !XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2)) {
        missing.emplace_back("Composite");
    }
    if (!XDamageQueryExtension(display, &event_base, &error_base)) missing.emplace_back("Damage");
    if (XShmQueryExtension(display) != True) missing.emplace_back("MIT-SHM");
    return missing;
}

bool has_capture_extensions(Display* display) { return missing_capture_extensions(display).empty(); }

XErrorTrap::XErrorTrap(Display* display) : display_(display), previous_(current_trap) {
    std::call_once(handler_once, [] { XSetErrorHandler(record_error); });
    // Errors of requests sent before the trap must not be reported into it.
    XSync(display_, False);
    current_trap = this;
}

XErrorTrap::~XErrorTrap() { current_trap = previous_; }

bool XErrorTrap::failed_after_sync() {
    XSync(display_, False);
    const bool failed = error_code_ != 0;
    error_code_ = 0;
    return failed;
}

Atoms::Atoms(Display* display) {
    const char* names[] = {
        "_NET_CLIENT_LIST_STACKING",
        "_NET_CURRENT_DESKTOP",
        "_NET_WM_DESKTOP",
        "_NET_WM_STATE",
        "_NET_WM_STATE_HIDDEN",
        "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_PID",
        "_NET_WM_NAME",
        "_NET_FRAME_EXTENTS",
        "UTF8_STRING",
        "WM_STATE",
        "_NET_WM_WINDOW_TYPE_DESKTOP",
        "_NET_WM_WINDOW_TYPE_DOCK",
        "_NET_WM_WINDOW_TYPE_TOOLBAR",
        "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_UTILITY",
        "_NET_WM_WINDOW_TYPE_SPLASH",
        "_NET_WM_WINDOW_TYPE_DIALOG",
        "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU",
        "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_WINDOW_TYPE_COMBO",
        "_NET_WM_WINDOW_TYPE_DND",
    };
    constexpr int count = sizeof(names) / sizeof(names[0]);
    Atom atoms[count] = {};
    XInternAtoms(display, const_cast<char**>(names), count, False, atoms);
    Atom* fields[] = {
        &net_client_list_stacking,
        &net_current_desktop,
        &net_wm_desktop,
        &net_wm_state,
        &net_wm_state_hidden,
        &net_wm_state_skip_taskbar,
        &net_wm_window_type,
        &net_wm_pid,
        &net_wm_name,
        &net_frame_extents,
        &utf8_string,
        &wm_state,
        &type_desktop,
        &type_dock,
        &type_toolbar,
        &type_menu,
        &type_utility,
        &type_splash,
        &type_dialog,
        &type_normal,
        &type_dropdown_menu,
        &type_popup_menu,
        &type_tooltip,
        &type_notification,
        &type_combo,
        &type_dnd,
    };
    static_assert(sizeof(fields) / sizeof(fields[0]) == count);
    for (int i = 0; i < count; ++i) *fields[i] = atoms[i];
}

namespace {

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr) XFree(data);
    }
};

// Reads a whole property of format 32 and the given type.
template <class T>
std::optional<std::vector<T>> get_list32(Display* display, Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1L << 20, False, type, &actual_type,
                                          &actual_format, &count, &remaining, &raw);
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (status != Success || actual_type != type || actual_format != 32) {
        return std::nullopt;
    }
    // Format-32 data comes back as an array of long, whatever the width of long.
    const auto* values = reinterpret_cast<const unsigned long*>(data.get());
    std::vector<T> out;
    out.reserve(count);
    for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<T>(values[i]));
    return out;
}

std::optional<std::string> get_bytes(Display* display, Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1L << 16, False, type, &actual_type,
                                          &actual_format, &count, &remaining, &raw);
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (status != Success || actual_type != type || actual_format != 8) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(data.get()), count);
}

}  // namespace

std::optional<std::vector<unsigned long>> get_cardinals(Display* display, Window window, Atom property) {
    return get_list32<unsigned long>(display, window, property, XA_CARDINAL);
}

std::optional<std::vector<Atom>> get_atoms(Display* display, Window window, Atom property) {
    return get_list32<Atom>(display, window, property, XA_ATOM);
}

std::optional<std::vector<Window>> get_windows(Display* display, Window window, Atom property) {
    return get_list32<Window>(display, window, property, XA_WINDOW);
}

std::optional<std::string> get_title(Display* display, const Atoms& atoms, Window window) {
    if (auto utf8 = get_bytes(display, window, atoms.net_wm_name, atoms.utf8_string)) {
        return utf8_repaired(*utf8);
    }
    XTextProperty property{};
    if (XGetWMName(display, window, &property) == 0) return std::nullopt;
    std::unique_ptr<unsigned char, XFreeDeleter> owned(property.value);
    if (property.value == nullptr || property.format != 8) return std::nullopt;
    const std::string_view bytes(reinterpret_cast<const char*>(property.value), property.nitems);
    if (property.encoding == XA_STRING) return latin1_to_utf8(bytes);
    if (property.encoding == atoms.utf8_string) return utf8_repaired(bytes);
    // Compound text and other encodings go through Xlib's converters.
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) < Success || list == nullptr) {
        return std::nullopt;
    }
    std::string out;
    for (int i = 0; i < count; ++i) out += list[i];
    XFreeStringList(list);
    return utf8_repaired(out);
}

std::optional<WmClass> get_wm_class(Display* display, Window window) {
    XClassHint hint{};
    const Status ok = XGetClassHint(display, window, &hint);
    std::unique_ptr<char, XFreeDeleter> instance(hint.res_name);
    std::unique_ptr<char, XFreeDeleter> class_name(hint.res_class);
    if (ok == 0) return std::nullopt;
    WmClass out;
    if (instance) out.instance = instance.get();
    if (class_name) out.class_name = class_name.get();
    return out;
}

std::optional<std::uint32_t> get_client_pid(Display* display, Window window) {
    int event_base = 0;
    int error_base = 0;
    if (!XResQueryExtension(display, &event_base, &error_base)) return std::nullopt;
    XResClientIdSpec client_id{};
    client_id.client = window;
    client_id.mask = XRES_CLIENT_ID_PID_MASK;
    long count = 0;
    XResClientIdValue* values = nullptr;
    const Status status = XResQueryClientIds(display, 1, &client_id, &count, &values);
    std::optional<std::uint32_t> pid;
    if (status == Success) {
        for (long i = 0; i < count; ++i) {
            const pid_t value = XResGetClientPid(&values[i]);
            if (value > 0) {
                pid = static_cast<std::uint32_t>(value);
                break;
            }
        }
    }
    if (values != nullptr) XResClientIdsDestroy(count, values);
    return pid;
}

}  // namespace brivon::x11
