#pragma once
// Where backend events go: to every window, or to one window by its label.
// The desktop shell delivers them to the web view on the UI thread; the
// command-line driver writes them as lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace brivon {

class EventSink {
public:
    virtual ~EventSink() = default;

    // Delivery failures are dropped silently: an event is a notice, never
    // part of a command's outcome.
    virtual void emit(std::string_view event, const Json& payload, std::optional<std::string_view> to_label) = 0;

    void broadcast(std::string_view event, const Json& payload) { emit(event, payload, std::nullopt); }
    void send_to(std::string_view label, std::string_view event, const Json& payload) { emit(event, payload, label); }
};

// The payload of "recorder-progress", keys in their fixed order.
struct Progress {
    std::string phase;  // "save", "read", "lapse" or "up"
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t bytes = 0;
    std::uint64_t output_seconds = 0;

    Json to_json() const {
        Json out = Json::object();
        out["phase"] = phase;
        out["done"] = done;
        out["total"] = total;
        out["bytes"] = bytes;
        out["outputSeconds"] = output_seconds;
        return out;
    }
};

inline constexpr std::string_view kRecorderProgressEvent = "recorder-progress";

inline void emit_progress(EventSink& sink, const Progress& progress) {
    sink.broadcast(kRecorderProgressEvent, progress.to_json());
}

}  // namespace brivon
