#pragma once
// A console reporter that also remembers the median real time of every
// benchmark run with repetitions, so a benchmark can print ratios against a
// reference measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace brivon::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                std::string name = run.run_name.str();
                const auto repeats = name.find("/repeats:");
                if (repeats != std::string::npos) name.erase(repeats);
                medians_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints the median real and processor times of `name` divided by those
    // of `reference`. On a busy machine the processor-time ratio is the
    // steadier one.
    void print_ratio(const std::string& name, const std::string& reference) const {
        const auto a = medians_.find(name);
        const auto b = medians_.find(reference);
        if (a == medians_.end() || b == medians_.end() || b->second.real <= 0 || b->second.cpu <= 0) return;
        std::printf("ratio %-30s / %-28s  real %.3f  cpu %.3f\n", name.c_str(), reference.c_str(),
                    a->second.real / b->second.real, a->second.cpu / b->second.cpu);
    }

private:
    struct Times {
        double real = 0;
        double cpu = 0;
    };
    std::map<std::string, Times> medians_;
};

}  // namespace brivon::bench
