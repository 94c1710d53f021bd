// Clip encoder speed with the chosen settings (EncoderTuning's defaults):
// BGRA frames of synthetic window pictures (painting, text, interface)
// converted and encoded one by one, as the capture thread does, at
// 1920 x 1080 (1,200,000 bit/s) and 960 x 540 (700,000 bit/s). Reports frames per second (wall clock) and
// processor time per frame over the whole process, which includes any x264
// threads. The budget is 15 frames per second at 1920 x 1080 on one core:
// at most 66.7 ms of processor time per frame.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/encoder.hpp"
#include "synthetic_content.hpp"

using namespace brivon;

namespace {

constexpr int kDistinctFrames = 30;

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void encode(benchmark::State& state, synthetic::SyntheticWindow::Kind kind, int width, int height,
            std::int64_t bit_rate) {
    synthetic::SyntheticWindow window(kind, 1920, 1080);
    std::vector<BgraImage> frames;
    for (int i = 0; i < kDistinctFrames; ++i) frames.push_back(window.next_frame(width, height));
    const auto path =
        std::filesystem::temp_directory_path() / ("brivon-encoder-bench-" + std::to_string(getpid()) + ".mp4");

    auto encoder = media::ClipEncoder::open(path, width, height, bit_rate);
    if (!encoder) {
        state.SkipWithError(encoder.error().text.c_str());
        return;
    }
    std::int64_t index = 0;
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        if (!encoder->write_bgra(frames[static_cast<std::size_t>(index % kDistinctFrames)].view(), index)) {
            state.SkipWithError("frame not written");
            break;
        }
        ++index;
    }
    const bool finalized = static_cast<bool>(encoder->finalize());
    const double cpu = process_cpu_seconds() - cpu_start;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (!finalized) state.SkipWithError("clip not completed");
    state.SetItemsProcessed(state.iterations());
    state.counters["cpu_ms_per_frame"] = index > 0 ? cpu * 1000 / static_cast<double>(index) : 0;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(index), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(encode, painting_1920x1080, synthetic::SyntheticWindow::Kind::kPainting, 1920, 1080, 1'200'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3)
    ->Repetitions(3);
BENCHMARK_CAPTURE(encode, text_1920x1080, synthetic::SyntheticWindow::Kind::kText, 1920, 1080, 1'200'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3)
    ->Repetitions(3);
BENCHMARK_CAPTURE(encode, interface_1920x1080, synthetic::SyntheticWindow::Kind::kInterface, 1920, 1080, 1'200'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3)
    ->Repetitions(3);
BENCHMARK_CAPTURE(encode, painting_960x540, synthetic::SyntheticWindow::Kind::kPainting, 960, 540, 700'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2)
    ->Repetitions(3);
BENCHMARK_CAPTURE(encode, text_960x540, synthetic::SyntheticWindow::Kind::kText, 960, 540, 700'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2)
    ->Repetitions(3);
BENCHMARK_CAPTURE(encode, interface_960x540, synthetic::SyntheticWindow::Kind::kInterface, 960, 540, 700'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2)
    ->Repetitions(3);

BENCHMARK_MAIN();
