#include "watch_test_support.hpp"

#include <sstream>
#include <thread>

namespace brivon::testing {

bool wait_for_watch(watch::WatchState& state, const std::function<bool(const watch::WatchData&)>& ready,
                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto data = watch::read_watch(state); data && ready(*data)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string without_apps(const std::string& value) {
    std::stringstream in(value);
    std::string signal;
    std::string out;
    while (std::getline(in, signal, ',')) {
        if (signal.rfind("app:", 0) == 0) continue;
        if (!out.empty()) out += ',';
        out += signal;
    }
    return out.empty() ? "clear" : out;
}

}  // namespace brivon::testing
