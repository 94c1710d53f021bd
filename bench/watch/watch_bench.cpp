// The watch's periodic and per-stroke work.

#include <benchmark/benchmark.h>

#include <vector>

#include "watch/input_check.hpp"
#include "watch/process_scan.hpp"

namespace {

// One scan of every running process, as the watch does every five seconds.
void BM_ScanProcesses(benchmark::State& state) {
    std::size_t apps = 0;
    for (auto _ : state) {
        auto scan = brivon::watch::scan_processes();
        apps += scan ? scan->apps.size() : 0;
    }
    benchmark::DoNotOptimize(apps);
}
BENCHMARK(BM_ScanProcesses)->Unit(benchmark::kMillisecond);

// The straight-line check on a full stroke, the most it ever examines.
void BM_StraightCheckFullStroke(benchmark::State& state) {
    std::vector<brivon::watch::Point> points;
    for (std::size_t i = 0; i < brivon::watch::kMaxStrokePoints; ++i) {
        points.push_back({static_cast<double>(i) * 0.3, static_cast<double>(i) * 0.1});
    }
    for (auto _ : state) benchmark::DoNotOptimize(brivon::watch::is_straight_stroke(points));
}
BENCHMARK(BM_StraightCheckFullStroke)->Unit(benchmark::kMicrosecond);

}  // namespace
