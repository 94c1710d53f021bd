#pragma once
// What the capture benchmarks share: the test client's windows, a capture
// started in this process as the recorder starts one, and this process's
// processor time.

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_slot.hpp"
#include "capture/capture_thread.hpp"

namespace brivon::bench {

// Starts the test client (tests/desktop/clients) with the options and waits
// for the line with its window's id, which goes to *window when given. The
// client's input stays open, so it lives until it is killed. -1 when it
// could not start.
inline pid_t open_test_window(const std::vector<std::string>& options, std::uint32_t* window = nullptr) {
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        std::vector<std::string> args{std::string(BRIVON_BINARY_DIR) + "/tests/desktop/brivon-test-window"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (window != nullptr) *window = static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
    return pid;
}

// Starts a capture of the window into the clip and puts it into the slot,
// as the recorder does. False when it did not start.
inline bool start_capture(capture::CaptureSlot& slot, const std::string& clip, std::uint32_t window) {
    using namespace brivon::capture;
    CaptureStart start;
    auto started = start.started.get_future();
    auto receiver = std::make_shared<CompletionReceiver>();
    receiver->answer = start.completed.get_future();
    start.clip_path = clip;
    start.pause = std::make_shared<std::atomic<bool>>(false);
    start.stop = std::make_shared<std::atomic<bool>>(false);
    start.preview = std::make_shared<Poisonable<PreviewCell>>();
    start.window = window;
    CaptureHandle handle{start.pause, start.stop, start.preview, receiver, start.wake, start.written};
    spawn_capture_thread(std::move(start));
    if (started.get().has_value()) return false;
    **slot.lock() = std::move(handle);
    return true;
}

// User and system time of this process so far, in seconds.
inline double self_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6 +
           static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace brivon::bench
