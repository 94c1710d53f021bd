#include "platform/linux/raw_input.hpp"

#include <X11/extensions/XI2.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/text.hpp"

namespace brivon::platform {

namespace {

// Raw events need XInput 2.1 to arrive whatever grabs are active, and 2.2
// for the touch events.
constexpr int kNeededMajor = 2;
constexpr int kNeededMinor = 2;

// Device types that tablet drivers give a pen's ends: the wacom driver's
// stylus and eraser, the evdev and libinput drivers' tablet tools.
constexpr std::string_view kPenTypes[] = {"STYLUS", "ERASER", "TABLET"};

// The property the server puts on the devices that carry XTEST input.
constexpr const char* kXtestProperty = "XTEST Device";

std::uint64_t steady_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool has_word(std::string_view text, std::string_view word) {
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '_' || text[at - 1] == '-';
        const std::size_t end = at + word.size();
        const bool ends =
            end == text.size() || text[end] == ' ' || text[end] == '(' || text[end] == '_' || text[end] == '-';
        if (starts && ends) return true;
    }
    return false;
}

bool is_pointer_event(int type) {
    switch (type) {
        case XI_RawMotion:
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
        case XI_RawTouchBegin:
        case XI_RawTouchUpdate:
        case XI_RawTouchEnd:
            return true;
        default:
            return false;
    }
}

// A motion event that only scrolls (a smooth wheel) leaves the pointer where
// it is; axes 0 and 1 are the pointer's.
bool moves_pointer(const XIRawEvent& raw) {
    if (raw.evtype == XI_RawTouchBegin || raw.evtype == XI_RawTouchUpdate || raw.evtype == XI_RawTouchEnd) {
        return true;
    }
    if (raw.evtype != XI_RawMotion) return false;
    const int bits = raw.valuators.mask_len * 8;
    return (bits > 0 && XIMaskIsSet(raw.valuators.mask, 0)) || (bits > 1 && XIMaskIsSet(raw.valuators.mask, 1));
}

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr) XFree(data);
    }
};

}  // namespace

bool is_pen_device(std::string_view type_name, std::string_view device_name) {
    for (std::string_view type : kPenTypes) {
        if (type_name == type) return true;
    }
    const std::string name = ascii_lower(device_name);
    return has_word(name, "stylus") || has_word(name, "eraser") || has_word(name, "pen");
}

std::uint64_t EventClock::to_ns(std::uint32_t server_ms, std::uint64_t arrival_ns) {
    if (!started_) {
        started_ = true;
        last_server_ms_ = server_ms;
        last_ns_ = arrival_ns;
        return last_ns_;
    }
    // Unsigned subtraction survives the 49-day wrap of server time; a time
    // slightly behind the last one (devices stamp their own events) counts
    // as no time at all.
    const std::uint32_t ahead_ms = server_ms - last_server_ms_;
    if (ahead_ms < (1u << 31)) {
        last_ns_ += static_cast<std::uint64_t>(ahead_ms) * 1'000'000;
        last_server_ms_ = server_ms;
    }
    return last_ns_;
}

std::unique_ptr<RawInput> RawInput::open() {
    auto display = x11::open_display();
    if (!display) return nullptr;
    std::unique_ptr<RawInput> input(new RawInput(std::move(display)));
    input->select_events();
    return input;
}

RawInput::RawInput(x11::DisplayPtr display) : display_(std::move(display)) {}

// Closing the connection removes the selections with it.
RawInput::~RawInput() = default;

int RawInput::connection_fd() const { return ConnectionNumber(display_.get()); }

void RawInput::select_events() {
    Display* display = display_.get();
    int event_base = 0;
    int error_base = 0;
    if (!XQueryExtension(display, "XInputExtension", &xi_opcode_, &event_base, &error_base)) return;
    int major = kNeededMajor;
    int minor = kNeededMinor;
    if (XIQueryVersion(display, &major, &minor) != Success) return;
    if (major < kNeededMajor || (major == kNeededMajor && minor < kNeededMinor)) return;

    const Window root = DefaultRootWindow(display);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    for (int type :
         {XI_RawMotion, XI_RawButtonPress, XI_RawButtonRelease, XI_RawTouchBegin, XI_RawTouchUpdate, XI_RawTouchEnd}) {
        XISetMask(bits, type);
    }
    x11::XErrorTrap trap(display);
    XISelectEvents(display, root, &mask, 1);
    pointer_selected_ = !trap.failed_after_sync();
    if (!pointer_selected_) std::fill(std::begin(bits), std::end(bits), 0);
    // A selection replaces the earlier one for the same devices, so the key
    // events are selected together with whatever pointer events are.
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISelectEvents(display, root, &mask, 1);
    keys_selected_ = !trap.failed_after_sync();

    // Devices come and go (a tablet plugged in); their facts are read anew.
    unsigned char hierarchy_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask hierarchy{XIAllDevices, sizeof(hierarchy_bits), hierarchy_bits};
    XISetMask(hierarchy_bits, XI_HierarchyChanged);
    XISelectEvents(display, root, &hierarchy, 1);
    trap.failed_after_sync();
    refresh_devices();
}

void RawInput::refresh_devices() {
    devices_stale_ = false;
    devices_.clear();
    unknown_devices_.clear();
    Display* display = display_.get();
    const Atom xtest = XInternAtom(display, kXtestProperty, True);

    // The device types only the first version of the extension reports.
    std::map<int, std::string> type_names;
    int old_count = 0;
    if (XDeviceInfo* old = XListInputDevices(display, &old_count)) {
        for (int i = 0; i < old_count; ++i) {
            if (old[i].type == None) continue;
            std::unique_ptr<char, XFreeDeleter> name(XGetAtomName(display, old[i].type));
            if (name) type_names[static_cast<int>(old[i].id)] = name.get();
        }
        XFreeDeviceList(old);
    }

    std::map<int, MasterPointer> masters;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& device = info[i];
        if (device.use == XIMasterPointer) {
            // Keep what is known of a pointer that stays.
            const auto known = masters_.find(device.deviceid);
            masters[device.deviceid] = known != masters_.end() ? known->second : MasterPointer{};
            continue;
        }
        if (device.use == XIMasterKeyboard) continue;
        DeviceFacts facts;
        const std::string_view name = device.name != nullptr ? device.name : "";
        // Servers without the property still name the devices.
        facts.injected = xtest == None && name.find("XTEST") != std::string_view::npos;
        if (xtest != None) {
            int property_count = 0;
            std::unique_ptr<Atom, XFreeDeleter> properties(XIListProperties(display, device.deviceid, &property_count));
            for (int p = 0; p < property_count && properties; ++p) {
                if (properties.get()[p] == xtest) facts.injected = true;
            }
        }
        const auto type = type_names.find(device.deviceid);
        facts.pen = !facts.injected && is_pen_device(type != type_names.end() ? type->second : std::string(), name);
        devices_[device.deviceid] = facts;
    }
    if (info != nullptr) XIFreeDeviceInfo(info);
    masters_ = std::move(masters);
}

RawInput::DeviceFacts RawInput::facts_of(int device) {
    auto found = devices_.find(device);
    if (found == devices_.end() && !unknown_devices_.contains(device)) {
        // A device the last listing did not know: list again, once.
        refresh_devices();
        found = devices_.find(device);
        if (found == devices_.end()) unknown_devices_.insert(device);
    }
    return found != devices_.end() ? found->second : DeviceFacts{};
}

bool RawInput::has_pending() {
    // Events may wait in the library's queues after the last read (a device
    // listing reads the connection too), where a wait on the descriptor
    // would not see them.
    return !pending_.empty() || XEventsQueued(display_.get(), QueuedAfterReading) > 0;
}

void RawInput::take_events() {
    Display* display = display_.get();
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xi_opcode_) continue;
        if (!XGetEventData(display, cookie)) continue;
        if (cookie->evtype == XI_HierarchyChanged) {
            devices_stale_ = true;
        } else {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            RawEvent item;
            item.type = raw->evtype;
            item.master = raw->deviceid;
            item.source = raw->sourceid;
            item.detail = raw->detail;
            item.moves_pointer = moves_pointer(*raw);
            item.time_ms = static_cast<std::uint32_t>(raw->time);
            item.serial = cookie->serial;
            pending_.push_back(item);
        }
        XFreeEventData(display, cookie);
    }
}

std::size_t RawInput::read(const std::function<void(const InputEvent&)>& sink) {
    std::size_t handed = 0;
    Display* display = display_.get();
    if (devices_stale_) refresh_devices();

    // Ask every master pointer where it is. An event whose sequence number
    // is below a request's was sent before the server answered it, so its
    // effect is in the answer.
    struct Answer {
        unsigned long request = 0;
        double x = 0;
        double y = 0;
        bool moved = false;
        bool device_moved = false;
    };
    std::map<int, Answer> answers;
    for (auto& [id, master] : masters_) {
        Answer answer;
        Window root_return = 0;
        Window child = 0;
        double win_x = 0;
        double win_y = 0;
        XIButtonState buttons{};
        XIModifierState modifiers{};
        XIGroupState group{};
        XIQueryPointer(display, id, DefaultRootWindow(display), &root_return, &child, &answer.x, &answer.y, &win_x,
                       &win_y, &buttons, &modifiers, &group);
        std::free(buttons.mask);
        if (root_return == 0) continue;  // the pointer is gone
        // The answer was the last thing read, so this is its own number.
        answer.request = LastKnownRequestProcessed(display);
        answer.moved = master.position && (master.position->first != answer.x || master.position->second != answer.y);
        answers[id] = answer;
    }
    take_events();
    if (devices_stale_) refresh_devices();

    const std::uint64_t arrival_ns = steady_ns();
    std::deque<RawEvent> later;
    std::vector<RawEvent> now;
    for (const RawEvent& event : pending_) {
        if (is_pointer_event(event.type)) {
            const auto answer = answers.find(event.master);
            if (answer != answers.end()) {
                if (event.serial >= answer->second.request) {
                    later.push_back(event);
                    continue;
                }
                if (event.moves_pointer) answer->second.device_moved = true;
            }
        }
        now.push_back(event);
    }
    pending_ = std::move(later);

    // A pointer that moved while no device reported a motion was warped.
    for (auto& [id, answer] : answers) {
        if (answer.moved && !answer.device_moved) {
            InputEvent warp;
            warp.kind = InputKind::PointerOther;
            warp.injected = true;
            warp.time_ns = arrival_ns;
            sink(warp);
            ++handed;
        }
        const auto master = masters_.find(id);
        if (master != masters_.end()) master->second.position = std::make_pair(answer.x, answer.y);
    }

    // The position is known only where the server answered, so of the
    // motions that reached it in one read only the last is a pointer move
    // there; the others still count as events. A stroke is thus made of
    // positions the pointer really had, never of one position repeated.
    std::map<int, std::size_t> last_motion;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i].type == XI_RawMotion && now[i].moves_pointer) last_motion[now[i].master] = i;
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
        const RawEvent& event = now[i];
        const DeviceFacts facts = facts_of(event.source);
        InputEvent out;
        out.injected = facts.injected;
        out.time_ns = clock_.to_ns(event.time_ms, arrival_ns);
        switch (event.type) {
            case XI_RawKeyPress:
            case XI_RawKeyRelease:
                out.kind = InputKind::Key;
                sink(out);
                ++handed;
                continue;
            case XI_RawMotion: {
                const auto last = last_motion.find(event.master);
                const bool sampled = last != last_motion.end() && last->second == i;
                out.kind = sampled ? InputKind::PointerMove : InputKind::PointerOther;
                break;
            }
            case XI_RawButtonPress:
                // Left, middle and right; the wheel and the side buttons are
                // other events.
                out.kind = event.detail >= 1 && event.detail <= 3 ? InputKind::ButtonDown : InputKind::PointerOther;
                break;
            default:
                // Releases and touches. A finger on a touch screen draws by
                // hand; its touches are counted when injected but never
                // examined as strokes or clicks.
                out.kind = InputKind::PointerOther;
                break;
        }
        out.pen = facts.pen;
        const auto answer = answers.find(event.master);
        if (answer == answers.end()) {
            // A pointer that went away with its event: no position to give.
            out.kind = InputKind::PointerOther;
        } else {
            out.x = answer->second.x;
            out.y = answer->second.y;
        }
        sink(out);
        ++handed;
    }
    return handed;
}

}  // namespace brivon::platform
