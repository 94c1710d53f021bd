#pragma once
// Backend events for the desktop: delivered to every window or to one by
// label, always on the UI thread. Events sent before the windows exist, or
// to a window that is not open, are dropped.

#include <atomic>

#include "core/event_sink.hpp"

namespace brivon::shell {

class UiThread;
class Windows;

class ShellEvents final : public EventSink {
public:
    explicit ShellEvents(const UiThread& ui) : ui_(ui) {}

    // Set once on the UI thread when the windows exist.
    void attach(Windows* windows) { windows_.store(windows); }

    void emit(std::string_view event, const Json& payload, std::optional<std::string_view> to_label) override;

private:
    const UiThread& ui_;
    std::atomic<Windows*> windows_{nullptr};
};

}  // namespace brivon::shell
