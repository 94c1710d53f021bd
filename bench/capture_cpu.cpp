// Steady-state processor time of recording one window, against the ffmpeg
// command grabbing the same window into the same all-intra H.264 settings:
// the x264 preset, tune and rate tolerance of EncoderTuning's defaults, one
// x264 thread, the same bit rate and the same frame timing (the frames it
// grabs at 1.5 per second are timed at 15 per second, as ours are, so x264
// gives both the same bits per frame). Both clips' bits per frame are
// printed.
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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_windows.hpp"
#include "capture/schedule.hpp"
#include "media/encoder.hpp"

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
    if (stdout_fd)
        *stdout_fd = out[0];
    else
        close(out[0]);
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

// Frames and bits per frame of a finished clip, container included, as
// ffprobe counts the frames; zeros when it cannot be read.
struct ClipBits {
    long frames = 0;
    double bits_per_frame = 0;
};

ClipBits clip_bits(const std::string& path) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    if (error) return {};
    const std::string command =
        "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
        "stream=nb_read_packets -of csv=p=0 '" +
        path + "'";
    FILE* probe = popen(command.c_str(), "r");
    if (probe == nullptr) return {};
    long frames = 0;
    if (std::fscanf(probe, "%ld", &frames) != 1) frames = 0;
    pclose(probe);
    return {frames, frames > 0 ? static_cast<double>(bytes) * 8 / static_cast<double>(frames) : 0};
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
    brivon::capture::CaptureSlot slot;
    if (!brivon::bench::start_capture(slot, dir + "/ours.mp4", window)) {
        std::fprintf(stderr, "capture did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(settle);
    const double ours_before = brivon::bench::self_cpu_seconds();
    std::this_thread::sleep_for(measure);
    const double ours = (brivon::bench::self_cpu_seconds() - ours_before) / static_cast<double>(measure.count());
    stop_capture(slot);

    // The ffmpeg command: the same window at the steady rate of 1.5 frames
    // per second, every frame a key frame, with our x264 settings, bit rate
    // and frame timing.
    const brivon::media::EncoderTuning tuning;
    const std::string rate = std::to_string(brivon::media::kClipFramesPerSecond);
    std::vector<std::string> ffmpeg_args = {"ffmpeg",
                                            "-nostdin",
                                            "-y",
                                            "-f",
                                            "x11grab",
                                            "-framerate",
                                            "1.5",
                                            "-window_id",
                                            std::to_string(window),
                                            "-i",
                                            display,
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            tuning.preset,
                                            "-g",
                                            "1",
                                            "-bf",
                                            "0",
                                            "-b:v",
                                            std::to_string(brivon::capture::kNormalQuality.bit_rate),
                                            "-x264-params",
                                            brivon::media::x264_options(tuning),
                                            "-threads",
                                            std::to_string(tuning.threads),
                                            "-pix_fmt",
                                            "yuv420p",
                                            "-vf",
                                            "scale=1920:1080,setpts=N/" + rate + "/TB",
                                            "-r",
                                            rate,
                                            dir + "/ffmpeg.mp4"};
    // After "-preset <name>".
    if (!tuning.tune.empty()) ffmpeg_args.insert(ffmpeg_args.begin() + 15, {"-tune", tuning.tune});
    const pid_t ffmpeg = spawn(ffmpeg_args);
    std::this_thread::sleep_for(settle);
    const double ffmpeg_before = process_cpu_seconds(ffmpeg);
    std::this_thread::sleep_for(measure);
    const double theirs = (process_cpu_seconds(ffmpeg) - ffmpeg_before) / static_cast<double>(measure.count());
    kill(ffmpeg, SIGINT);
    waitpid(ffmpeg, nullptr, 0);
    kill(window_pid, SIGKILL);
    waitpid(window_pid, nullptr, 0);
    const ClipBits ours_bits = clip_bits(dir + "/ours.mp4");
    const ClipBits theirs_bits = clip_bits(dir + "/ffmpeg.mp4");
    std::system(("rm -rf " + dir).c_str());

    std::printf("capture of a 1920x1080 window animating at 30 fps, processor time over %lld s after %lld s\n",
                static_cast<long long>(measure.count()), static_cast<long long>(settle.count()));
    std::printf("x264 preset %s, tune %s, rate tolerance %g, %d thread(s)\n", tuning.preset.c_str(),
                tuning.tune.empty() ? "none" : tuning.tune.c_str(), tuning.rate_tolerance, tuning.threads);
    std::printf("brivon capture:  %6.2f %% of one core, %8.0f bits per frame over %ld frames\n", ours * 100,
                ours_bits.bits_per_frame, ours_bits.frames);
    std::printf("ffmpeg x11grab:  %6.2f %% of one core, %8.0f bits per frame over %ld frames\n", theirs * 100,
                theirs_bits.bits_per_frame, theirs_bits.frames);
    std::printf("ratio ours/ffmpeg: %.2f\n", theirs > 0 ? ours / theirs : 0.0);
    return 0;
}
