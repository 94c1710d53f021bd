#pragma once
// What the sealing benchmarks share: an event sink that drops everything,
// and the median of a run's figures.

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "core/event_sink.hpp"

namespace brivon::bench {

class NoEvents final : public EventSink {
public:
    void emit(std::string_view, const Json&, std::optional<std::string_view>) override {}
};

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace brivon::bench
