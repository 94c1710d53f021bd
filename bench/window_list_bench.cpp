// Window list and still-image encoder timings.
//
// Run with a display (scripts/with-display starts a private one):
//   scripts/with-display build/bench/bench_window_list
// The list benchmark opens 20 windows of 1920 x 1080 first.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_windows.hpp"
#include "capture/still_image.hpp"
#include "capture/window_list.hpp"

namespace {

// Twenty stacked 1080p windows, open for the life of one benchmark.
class TwentyWindows {
public:
    TwentyWindows() {
        for (int i = 0; i < 20; ++i)
            pids_.push_back(brivon::bench::open_test_window({"--undecorated", "--size", "1920x1080"}));
    }
    ~TwentyWindows() {
        for (const pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> pids_;
};

// A first listing: every window taken off screen and painted there, then
// every thumbnail read from its pixmap.
void BM_ListWindows20x1080p(benchmark::State& state) {
    const TwentyWindows windows;
    std::size_t listed = 0;
    for (auto _ : state) {
        auto records = brivon::capture::enumerate_windows();
        listed = records ? records->size() : 0;
        benchmark::DoNotOptimize(records);
    }
    state.counters["windows"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListWindows20x1080p)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same windows listed again with nothing changed: the thumbnails come
// from the cache the running program keeps.
void BM_ListWindowsAgain20x1080p(benchmark::State& state) {
    const TwentyWindows windows;
    brivon::capture::ThumbnailCache cache;
    auto first = brivon::capture::enumerate_windows(&cache);
    std::size_t listed = 0;
    std::size_t with_thumbnail = 0;
    for (auto _ : state) {
        auto records = brivon::capture::enumerate_windows(&cache);
        listed = records ? records->size() : 0;
        with_thumbnail = 0;
        if (records) {
            for (const auto& record : *records) with_thumbnail += record.thumbnail.has_value() ? 1 : 0;
        }
        benchmark::DoNotOptimize(records);
    }
    state.counters["windows"] = static_cast<double>(listed);
    state.counters["thumbnails"] = static_cast<double>(with_thumbnail);
}
BENCHMARK(BM_ListWindowsAgain20x1080p)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

brivon::BgraImage painting(int w, int h) {
    brivon::BgraImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    std::mt19937 random(3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>((x + y) / 8 + (random() & 15));
            p[3] = 255;
        }
    }
    return image;
}

void BM_StillImage3840x2160(benchmark::State& state) {
    const auto image = painting(3840, 2160);
    for (auto _ : state) {
        auto url = brivon::capture::still_image_data_url(image.view());
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_StillImage3840x2160)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_StillDownscale3840x2160(benchmark::State& state) {
    const auto image = painting(3840, 2160);
    for (auto _ : state) {
        auto scaled = brivon::capture::downscale_for_still(image.view());
        benchmark::DoNotOptimize(scaled);
    }
}
BENCHMARK(BM_StillDownscale3840x2160)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
