// Window list and still-image encoder timings.
//
// Run with a display (scripts/with-display starts a private one):
//   scripts/with-display build/bench/bench_window_list
// The list benchmarks open 20 windows of 1920 x 1080 first; the cold ones
// start a new X server (Xvfb and openbox) for every repetition.
// bench/window_list_compare.sh runs this file against an older commit's
// listing, alternating, in the same session.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_windows.hpp"
#include "capture/still_image.hpp"
#include "capture/window_list.hpp"
#include "support/x_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Twenty stacked 1080p windows on the display in $DISPLAY, open until the
// object ends.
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
    TwentyWindows(const TwentyWindows&) = delete;
    TwentyWindows& operator=(const TwentyWindows&) = delete;

private:
    std::vector<pid_t> pids_;
};

// What an X server has used so far: processor time over all its threads
// (from schedstat, in nanoseconds) and minor page faults, the memory it
// touched for the first time.
struct ServerUse {
    double cpu_ms = 0;
    double faults = 0;
};

// The server behind a display name such as ":12": the process that holds
// the display's listening socket (Xvfb started with -displayfd may leave no
// lock file).
pid_t server_pid(const std::string& display) {
    const auto colon = display.find(':');
    if (colon == std::string::npos) return -1;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(std::atoi(display.c_str() + colon + 1));
    std::vector<std::string> inodes;
    std::ifstream unix_sockets("/proc/net/unix");
    for (std::string line; std::getline(unix_sockets, line);) {
        std::istringstream fields(line);
        std::vector<std::string> columns;
        for (std::string field; fields >> field;) columns.push_back(field);
        if (columns.size() == 8 && (columns[7] == socket || columns[7] == "@" + socket)) {
            inodes.push_back("socket:[" + columns[6] + "]");
        }
    }
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fd_error;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fd_error)) {
            std::error_code link_error;
            const auto target = std::filesystem::read_symlink(fd.path(), link_error).string();
            for (const auto& inode : inodes) {
                if (target == inode) return static_cast<pid_t>(std::atoi(name.c_str()));
            }
        }
    }
    return -1;
}

ServerUse server_use(pid_t pid) {
    ServerUse use;
    if (pid <= 0) return use;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double ns = 0;
        if (schedstat >> ns) use.cpu_ms += ns / 1e6;
    }
    // Field 10 of stat, counted after the parenthesised command name.
    std::ifstream stat_file(proc + "/stat");
    std::string line;
    std::getline(stat_file, line);
    const auto close = line.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 10 && fields >> field; ++i) {
            if (i == 10) use.faults = std::strtod(field.c_str(), nullptr);
        }
    }
    return use;
}

struct Listing {
    double wall_s = 0;
    ServerUse server;
    std::size_t windows = 0;
    std::size_t thumbnails = 0;
};

// One listing, timed, with what the server spent on it.
Listing list_once(pid_t server, brivon::capture::ThumbnailCache* cache) {
    const ServerUse before = server_use(server);
    const auto start = Clock::now();
    auto records = brivon::capture::enumerate_windows(cache);
    Listing listing;
    listing.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    const ServerUse after = server_use(server);
    listing.server = {after.cpu_ms - before.cpu_ms, after.faults - before.faults};
    if (records) {
        listing.windows = records->size();
        for (const auto& record : *records) listing.thumbnails += record.thumbnail.has_value() ? 1 : 0;
    }
    benchmark::DoNotOptimize(records);
    return listing;
}

void report(benchmark::State& state, const Listing& listing) {
    state.counters["server_cpu_ms"] = listing.server.cpu_ms;
    state.counters["server_faults"] = listing.server.faults;
    state.counters["windows"] = static_cast<double>(listing.windows);
    state.counters["thumbnails"] = static_cast<double>(listing.thumbnails);
}

// The twenty windows on the display the benchmark was started with, shared
// by the warm benchmarks; listed once before the first is measured, so that
// the X server has had the memory the listings need.
void warm_windows() {
    static const TwentyWindows windows;
    static const bool listed = brivon::capture::enumerate_windows().has_value();
    (void)listed;
}

// A first listing on a server that has listed before: every window taken
// off screen and painted there, then its thumbnail read from its pixmap;
// without a cache, as the command line lists.
void BM_ListWindows20x1080p(benchmark::State& state) {
    warm_windows();
    const pid_t server = server_pid(std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "");
    Listing listing;
    for (auto _ : state) {
        listing = list_once(server, nullptr);
        state.SetIterationTime(listing.wall_s);
    }
    report(state, listing);
}
BENCHMARK(BM_ListWindows20x1080p)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same as the program's first list_windows: through a new cache, which
// keeps the windows off screen afterwards (until it ends).
void BM_ListWindowsNewCache20x1080p(benchmark::State& state) {
    warm_windows();
    {
        brivon::capture::ThumbnailCache cache;
        brivon::capture::enumerate_windows(&cache);
    }
    const pid_t server = server_pid(std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "");
    Listing listing;
    for (auto _ : state) {
        brivon::capture::ThumbnailCache cache;
        listing = list_once(server, &cache);
        state.SetIterationTime(listing.wall_s);
    }
    report(state, listing);
}
BENCHMARK(BM_ListWindowsNewCache20x1080p)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same windows listed again with nothing changed: the thumbnails come
// from the cache the running program keeps.
void BM_ListWindowsAgain20x1080p(benchmark::State& state) {
    warm_windows();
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

// A first listing on a new X server, whose memory is all new to it: every
// repetition starts Xvfb and openbox, opens the twenty windows and lists
// once (without a cache, then through a new cache). Only the listing is
// timed.
void cold_listing(benchmark::State& state, bool with_cache) {
    const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    Listing listing;
    for (auto _ : state) {
        const brivon::testing::PrivateXServer server;
        setenv("DISPLAY", server.display().c_str(), 1);
        {
            const TwentyWindows windows;
            std::optional<brivon::capture::ThumbnailCache> cache;
            if (with_cache) cache.emplace();
            listing = list_once(server_pid(server.display()), cache ? &*cache : nullptr);
        }
        state.SetIterationTime(listing.wall_s);
    }
    setenv("DISPLAY", display.c_str(), 1);
    report(state, listing);
}

void BM_ListWindowsColdServer20x1080p(benchmark::State& state) { cold_listing(state, false); }
BENCHMARK(BM_ListWindowsColdServer20x1080p)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ListWindowsColdServerNewCache20x1080p(benchmark::State& state) { cold_listing(state, true); }
BENCHMARK(BM_ListWindowsColdServerNewCache20x1080p)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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

// The encoding a thumbnail of a 1920 x 1080 window takes on a worker, once
// the X server has scaled it: near-black test and JPEG.
void BM_ThumbnailJpeg640x360(benchmark::State& state) {
    const auto image = painting(640, 360);
    for (auto _ : state) {
        auto url =
            brivon::capture::is_near_black(image.view()) ? std::nullopt : brivon::capture::jpeg_data_url(image.view());
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_ThumbnailJpeg640x360)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
