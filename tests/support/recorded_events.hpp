#pragma once
// An event sink that keeps what it is given, for checking events in tests.
// Every event is checked against the declared contract on the way in.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.hpp"
#include "support/contract.hpp"

namespace brivon::testing {

class RecordedEvents final : public EventSink {
public:
    struct Event {
        std::string name;
        Json payload;
        std::optional<std::string> to_label;
    };

    void emit(std::string_view event, const Json& payload, std::optional<std::string_view> to_label) override {
        if (auto why = Contract::get().payload_mismatch(event, payload)) {
            ADD_FAILURE() << "the event " << event << " does not keep the contract: " << *why;
        }
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload,
                           to_label ? std::optional<std::string>(std::string(*to_label)) : std::nullopt});
    }

    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // How many "recorder-progress" events of the phase were sent.
    std::size_t progress_count(std::string_view phase) {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& event : events_) {
            if (event.name == "recorder-progress" && event.payload["phase"] == phase) ++count;
        }
        return count;
    }

private:
    std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace brivon::testing
