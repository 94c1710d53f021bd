// list_takes over 1,000 sealed clips that have not been touched since they
// were sealed, so every verdict takes the fast path.
//
//   build/bench/bench_list_takes --benchmark_repetitions=9

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/event_sink.hpp"
#include "library/take_facts.hpp"
#include "library/takes.hpp"
#include "seal/sealing.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kClips = 1000;
constexpr std::size_t kClipBytes = 256 * 1024;

class NoEvents final : public brivon::EventSink {
public:
    void emit(std::string_view, const brivon::Json&, std::optional<std::string_view>) override {}
};

// A private home with kClips sealed clips in four artwork folders, made once.
class Library {
public:
    Library() {
        std::string pattern = (fs::temp_directory_path() / "brivon-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        const std::string artworks[] = {"0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b", "1b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b",
                                        "2b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b", "3b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b"};
        // An MP4 signature (a file type box) in front: the listing leaves out
        // files named like clips that are no MP4 files.
        std::string content(
            "\0\0\0\x10"
            "ftypisom"
            "\0\0\0\0",
            16);
        content.resize(kClipBytes, 'v');
        NoEvents events;
        for (int i = 0; i < kClips; ++i) {
            const auto folder = home_ / "Brivon" / artworks[i % 4];
            fs::create_directories(folder);
            const auto clip = folder / (std::to_string(1718000000000 + i) + ".mp4");
            std::ofstream(clip, std::ios::binary) << content;
            brivon::library::write_take_facts(clip, {60, "clear", false});
            if (!brivon::seal::write_seal(clip, 60, events)) std::abort();
        }
    }
    ~Library() { fs::remove_all(home_); }

private:
    fs::path home_;
};

void BM_ListTakes1000SealedClips(benchmark::State& state) {
    static Library library;
    for (auto _ : state) {
        const auto takes = brivon::library::list_takes(std::nullopt, std::nullopt);
        if (!takes) {
            state.SkipWithError(("listing failed: " + takes.error().text).c_str());
            break;
        }
        if (takes->size() != kClips) {
            state.SkipWithError(
                ("listed " + std::to_string(takes->size()) + " clips of " + std::to_string(kClips)).c_str());
            break;
        }
        for (const auto& take : *takes) {
            if (take.integrity != brivon::seal::Integrity::Ok) state.SkipWithError("a clip is not ok");
        }
        benchmark::DoNotOptimize(takes);
    }
    // Time per clip, in seconds (shown with the time unit's prefix).
    state.counters["per_clip"] =
        benchmark::Counter(kClips, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListTakes1000SealedClips)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
