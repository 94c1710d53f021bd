// Steady-state processor time of recording one window, against the ffmpeg
// command grabbing the same window into the same all-intra H.264 settings.
//
//   scripts/with-display build/bench/bench_capture_cpu [settle_s] [measure_s]
//
// A 1920 x 1080 window animates at 30 frames per second. Each recorder runs
// alone for settle_s seconds (default 11: past the first second's burst),
// then its processor time is measured over measure_s seconds (default 60).

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_slot.hpp"
#include "capture/capture_thread.hpp"

namespace {

using namespace std::chrono_literals;

pid_t spawn(std::vector<std::string> args, int* stdout_fd = nullptr) {
    // Standard input stays an open pipe: the test window lives until it closes.
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int null = open("/dev/null", 0);
        dup2(null, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (stdout_fd) *stdout_fd = out[0];
    else close(out[0]);
    return pid;
}

double process_cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // fields 3 to 13
    unsigned long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double self_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const auto settle = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 11);
    const auto measure = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 60);
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        std::fprintf(stderr, "needs DISPLAY (run through scripts/with-display)\n");
        return 2;
    }
    int window_out = -1;
    const pid_t window_pid = spawn({std::string(BRIVON_BINARY_DIR) + "/tests/desktop/brivon-test-window",
                                    "--undecorated", "--animate", "--size", "1920x1080", "--pos", "0,0"},
                                   &window_out);
    std::string line;
    char c = 0;
    while (read(window_out, &c, 1) == 1 && c != '\n') line += c;
    const auto window = static_cast<std::uint32_t>(std::stoul(line));
    const std::string dir = "/tmp/brivon-capture-bench-" + std::to_string(getpid());
    std::system(("mkdir -p " + dir).c_str());

    // Ours, in this process.
    using namespace brivon::capture;
    CaptureSlot slot;
    CaptureStart start;
    auto started = start.started.get_future();
    auto receiver = std::make_shared<CompletionReceiver>();
    receiver->answer = start.completed.get_future();
    start.clip_path = dir + "/ours.mp4";
    start.pause = std::make_shared<std::atomic<bool>>(false);
    start.stop = std::make_shared<std::atomic<bool>>(false);
    start.preview = std::make_shared<brivon::Poisonable<PreviewCell>>();
    start.window = window;
    CaptureHandle handle{start.pause, start.stop, start.preview, receiver, start.wake};
    spawn_capture_thread(std::move(start));
    if (started.get().has_value()) {
        std::fprintf(stderr, "capture did not start\n");
        return 1;
    }
    **slot.lock() = std::move(handle);
    std::this_thread::sleep_for(settle);
    const double ours_before = self_cpu_seconds();
    std::this_thread::sleep_for(measure);
    const double ours = (self_cpu_seconds() - ours_before) / static_cast<double>(measure.count());
    stop_capture(slot);

    // The ffmpeg command: the same window at the steady rate of 1.5 frames
    // per second, every frame a key frame, the same bit rate and x264 preset.
    const pid_t ffmpeg = spawn({"ffmpeg", "-nostdin", "-y", "-f", "x11grab", "-framerate", "1.5", "-window_id",
                                std::to_string(window), "-i", display, "-c:v", "libx264", "-preset", "veryfast",
                                "-tune", "stillimage", "-g", "1", "-bf", "0", "-b:v", "1200k", "-pix_fmt", "yuv420p",
                                "-vf", "scale=1920:1080", dir + "/ffmpeg.mp4"});
    std::this_thread::sleep_for(settle);
    const double ffmpeg_before = process_cpu_seconds(ffmpeg);
    std::this_thread::sleep_for(measure);
    const double theirs = (process_cpu_seconds(ffmpeg) - ffmpeg_before) / static_cast<double>(measure.count());
    kill(ffmpeg, SIGINT);
    waitpid(ffmpeg, nullptr, 0);
    kill(window_pid, SIGKILL);
    waitpid(window_pid, nullptr, 0);
    std::system(("rm -rf " + dir).c_str());

    std::printf("capture of a 1920x1080 window animating at 30 fps, processor time over %lld s after %lld s\n",
                static_cast<long long>(measure.count()), static_cast<long long>(settle.count()));
    std::printf("brivon capture:  %6.2f %% of one core\n", ours * 100);
    std::printf("ffmpeg x11grab:  %6.2f %% of one core\n", theirs * 100);
    std::printf("ratio ours/ffmpeg: %.2f\n", theirs > 0 ? ours / theirs : 0.0);
    return 0;
}
