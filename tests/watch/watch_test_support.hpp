#pragma once
// Waiting on the watch thread from tests.

#include <chrono>
#include <functional>
#include <string>

#include "watch/watch.hpp"

namespace brivon::testing {

// Polls the watch state until ready says yes; false after the timeout.
bool wait_for_watch(watch::WatchState& state, const std::function<bool(const watch::WatchData&)>& ready,
                    std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The aiUse value without its "app:" signals: tests that are not about
// processes must not depend on what else runs on the machine.
std::string without_apps(const std::string& value);

}  // namespace brivon::testing
