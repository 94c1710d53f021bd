#pragma once
// One mouse or keyboard event as the input check sees it, whatever system
// facility delivered it.

#include <cstdint>

namespace brivon::platform {

enum class InputKind {
    Key,           // a key press or release
    PointerMove,   // the pointer moved
    ButtonDown,    // the left, right or middle button went down
    PointerOther,  // any other pointer event: releases, wheel, extra buttons,
                   // or a pointer move that no device reported
};

struct InputEvent {
    InputKind kind = InputKind::Key;
    // Sent by another program rather than by a device.
    bool injected = false;
    // Came from a pen on a tablet.
    bool pen = false;
    // The pointer's position in screen pixels (pointer events only).
    double x = 0;
    double y = 0;
    // When the event happened, on a monotonic clock in nanoseconds.
    std::uint64_t time_ns = 0;
};

}  // namespace brivon::platform
