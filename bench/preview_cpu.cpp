// Processor time the live preview adds to a recording. One capture records a
// 1920 x 1080 window; in alternating rounds it runs alone, then with a
// poller that asks for the preview once a second, as the visible panel does
// and decodes each new picture once, as the page does before showing it.
// The process's processor time per second of each round is taken, and the
// medians of both kinds, their difference and their ratio are printed.
//
//   scripts/with-display build/bench/bench_preview_cpu [rounds] [round_s] [still|animated]
//
// "animated" (the default) is a window that draws 30 times a second, so
// every preview shows something new; "still" is a window that draws
// nothing after it appeared. The first 11 s (the first second's burst of
// frames and a margin) are not measured, and each round starts 1.5 s after
// the switch, once previews asked for in the round before have stopped.
// The X server's own work is outside this process and not counted.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_windows.hpp"
#include "capture/commands.hpp"
#include "core/base64.hpp"

namespace {

using namespace std::chrono_literals;
using brivon::bench::open_test_window;
using brivon::bench::self_cpu_seconds;
using brivon::bench::start_capture;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What the page does with the preview while the panel shows: asks every
// second and decodes each picture that differs from the one it shows.
struct Poller {
    std::atomic<bool> asking{false};
    std::atomic<bool> quit{false};
    std::atomic<long> pictures{0};
    std::atomic<long> bytes{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};

    void run(brivon::capture::CaptureSlot& slot) {
        tjhandle decoder = tjInitDecompress();
        std::string shown;
        std::vector<unsigned char> rgb;
        while (!quit.load()) {
            std::this_thread::sleep_for(1000ms);
            if (!asking.load()) continue;
            const auto answer = brivon::capture::recording_preview(slot);
            if (!answer.is_string()) continue;
            const auto& text = answer.get_ref<const std::string&>();
            if (text == shown) continue;
            shown = text;
            const std::string_view prefix = "data:image/jpeg;base64,";
            const auto jpeg = brivon::base64_decode(std::string_view(text).substr(prefix.size()));
            if (!jpeg) continue;
            int w = 0;
            int h = 0;
            int subsampling = 0;
            int colorspace = 0;
            if (tjDecompressHeader3(decoder, jpeg->data(), jpeg->size(), &w, &h, &subsampling, &colorspace) != 0) {
                continue;
            }
            rgb.resize(static_cast<std::size_t>(w) * h * 4);
            tjDecompress2(decoder, jpeg->data(), jpeg->size(), rgb.data(), w, 0, h, TJPF_RGBX, 0);
            ++pictures;
            bytes += static_cast<long>(text.size());
            width = w;
            height = h;
        }
        tjDestroy(decoder);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const auto round = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 5);
    const bool still = argc > 3 && std::strcmp(argv[3], "still") == 0;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "needs DISPLAY (run through scripts/with-display)\n");
        return 2;
    }
    std::vector<std::string> options = {"--undecorated", "--size", "1920x1080", "--pos", "0,0"};
    if (!still) options.emplace_back("--animate");
    std::uint32_t window = 0;
    const pid_t window_pid = open_test_window(options, &window);
    const std::string dir = "/tmp/brivon-preview-bench-" + std::to_string(getpid());
    std::system(("mkdir -p " + dir).c_str());

    brivon::capture::CaptureSlot slot;
    if (!start_capture(slot, dir + "/clip.mp4", window)) {
        std::fprintf(stderr, "capture did not start\n");
        return 1;
    }

    Poller poller;
    std::thread polling([&] { poller.run(slot); });
    std::this_thread::sleep_for(11s);
    std::vector<double> alone;
    std::vector<double> previewing;
    long pictures = 0;
    long bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        for (const bool asking : {false, true}) {
            poller.asking = asking;
            std::this_thread::sleep_for(1500ms);
            const long pictures_before = poller.pictures.load();
            const long bytes_before = poller.bytes.load();
            const double before = self_cpu_seconds();
            std::this_thread::sleep_for(round);
            const double share = (self_cpu_seconds() - before) / static_cast<double>(round.count());
            (asking ? previewing : alone).push_back(share);
            if (asking) {
                pictures += poller.pictures.load() - pictures_before;
                bytes += poller.bytes.load() - bytes_before;
            }
        }
    }
    poller.quit = true;
    polling.join();
    stop_capture(slot);
    kill(window_pid, SIGKILL);
    waitpid(window_pid, nullptr, 0);
    std::system(("rm -rf " + dir).c_str());

    const double a = median(alone);
    const double p = median(previewing);
    const double seconds = static_cast<double>(rounds) * static_cast<double>(round.count());
    std::printf("recording a 1920x1080 %s window, %d rounds of %lld s each way\n", still ? "still" : "animated", rounds,
                static_cast<long long>(round.count()));
    std::printf("recording alone:        %6.2f %% of one core (median)\n", a * 100);
    std::printf("recording with preview: %6.2f %% of one core (median)\n", p * 100);
    std::printf("preview path:           %6.2f %% of one core; ratio %.2f\n", (p - a) * 100, a > 0 ? p / a : 0.0);
    std::printf("new pictures: %.2f a second, %d x %d, %.0f bytes of text each\n",
                static_cast<double>(pictures) / seconds, poller.width.load(), poller.height.load(),
                pictures > 0 ? static_cast<double>(bytes) / static_cast<double>(pictures) : 0.0);
    return 0;
}
