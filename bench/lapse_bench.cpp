// Time-lapse building against the ffmpeg command, measured in the same run.
//
// Input: ten 60-second 1080p clips at 15 frames per second, every frame a
// key frame, 1,200 kbit/s (our encoder; one clip of a canvas being painted,
// copied ten times). Measured in alternating rounds, all files in the page
// cache:
// - ours: build_lapse over the ten clips (the seek road: 820 frames decoded
//   and encoded);
// - ffmpeg: the command that decodes the same clips, selects the same 820
//   frames and encodes them with the same x264 settings;
// - ours on one clip (the remux road, nothing decoded) against copying
//   bytes in the same process (std::filesystem::copy_file): the output's
//   own bytes, and the whole clip.
// Prints every round, the medians and the ratios.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/encoder.hpp"
#include "media/lapse_builder.hpp"
#include "media/nv12.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 900;  // 60 s at 15 frames per second
constexpr int kClips = 10;

struct Timing {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
};

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a command to its end; its wall and processor time.
Timing run(const std::vector<std::string>& args) {
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const Timing t{std::chrono::duration<double>(Clock::now() - start).count(),
                   cpu_seconds(RUSAGE_CHILDREN) - cpu_before};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0].c_str());
        std::exit(1);
    }
    return t;
}

template <class F>
Timing measure(F&& work) {
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds(RUSAGE_SELF) - cpu_before};
}

// A canvas that gains a few brush dabs every frame, over a soft gradient:
// pictures that change a little from frame to frame, as paintings do.
void write_canvas_clip(const fs::path& path) {
    brivon::BgraImage canvas{kWidth, kHeight, std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight * 4)};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &canvas.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            p[0] = static_cast<std::uint8_t>(200 + x * 40 / kWidth);
            p[1] = static_cast<std::uint8_t>(210 + y * 30 / kHeight);
            p[2] = 225;
            p[3] = 255;
        }
    }
    brivon::media::EncoderTuning tuning;
    tuning.threads = 0;
    auto encoder = brivon::media::ClipEncoder::open(path, kWidth, kHeight, 1'200'000, tuning);
    if (!encoder) {
        std::fprintf(stderr, "encoder: %s\n", encoder.error().text.c_str());
        std::exit(1);
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x_of(0, kWidth - 1), y_of(0, kHeight - 1), radius_of(6, 40), colour(0, 255);
    int brush_x = kWidth / 2, brush_y = kHeight / 2;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int dab = 0; dab < 12; ++dab) {
            // Strokes wander; now and then the brush jumps elsewhere.
            if (dab == 0 && frame % 30 == 0) {
                brush_x = x_of(random);
                brush_y = y_of(random);
            }
            brush_x = std::clamp(brush_x + radius_of(random) - 23, 0, kWidth - 1);
            brush_y = std::clamp(brush_y + radius_of(random) - 23, 0, kHeight - 1);
            const int r = radius_of(random);
            const std::uint8_t b = static_cast<std::uint8_t>(colour(random)), g = static_cast<std::uint8_t>(colour(random)),
                               red = static_cast<std::uint8_t>(colour(random));
            for (int y = std::max(0, brush_y - r); y < std::min(kHeight, brush_y + r); ++y) {
                for (int x = std::max(0, brush_x - r); x < std::min(kWidth, brush_x + r); ++x) {
                    if ((x - brush_x) * (x - brush_x) + (y - brush_y) * (y - brush_y) > r * r) continue;
                    std::uint8_t* p = &canvas.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
                    p[0] = static_cast<std::uint8_t>((p[0] + b) / 2);
                    p[1] = static_cast<std::uint8_t>((p[1] + g) / 2);
                    p[2] = static_cast<std::uint8_t>((p[2] + red) / 2);
                }
            }
        }
        if (!encoder->write_bgra(canvas.view(), frame)) std::exit(1);
    }
    if (!encoder->finalize()) std::exit(1);
}

int probe_frames(const fs::path& clip) {
    const std::string command = "ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                "stream=nb_read_packets -of csv=p=0 '" + clip.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    int frames = -1;
    if (pipe != nullptr) {
        if (std::fscanf(pipe, "%d", &frames) != 1) frames = -1;
        pclose(pipe);
    }
    return frames;
}

void read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path dir = fs::temp_directory_path() / ("brivon-lapse-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::printf("writing a 60 s 1080p clip with our encoder...\n");
    std::fflush(stdout);
    const fs::path source = dir / "source.mp4";
    write_canvas_clip(source);
    std::vector<fs::path> clips;
    std::ofstream list(dir / "list.txt");
    for (int i = 0; i < kClips; ++i) {
        clips.push_back(dir / (std::to_string(1718000000000 + i * 100000) + ".mp4"));
        fs::copy_file(source, clips.back(), fs::copy_options::overwrite_existing);
        list << "file '" << clips.back().string() << "'\n";
        read_all(clips.back());
    }
    list.close();
    std::printf("clip: %ju bytes, %d frames\n", static_cast<std::uintmax_t>(fs::file_size(source)),
                probe_frames(source));

    // The seek road takes frame 11k + 5 of every clip (N = 899 for 599.9994 s,
    // step 11): the same frames for the command.
    // The clip encoder's own x264 settings, whatever they are now.
    const brivon::media::EncoderTuning settings;
    const std::vector<std::string> ffmpeg_command = {
        "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", (dir / "list.txt").string(),
        "-vf", "select='eq(mod(mod(n\\,900)\\,11)\\,5)',setpts=N/15/TB", "-r", "15", "-c:v", "libx264",
        "-preset", settings.preset, "-tune", settings.tune.empty() ? "none" : settings.tune, "-g", "1", "-bf", "0", "-b:v", "1200k",
        "-x264-params", brivon::media::x264_options(settings), "-pix_fmt", "yuv420p", (dir / "ffmpeg.mp4").string()};

    std::vector<double> ours_wall, ours_cpu, theirs_wall, theirs_cpu, remux_wall, copy_output_wall, copy_clip_wall;
    std::uint64_t ours_frames = 0;
    for (int round = 0; round < rounds; ++round) {
        brivon::media::LapseProgress progress;
        const Timing ours = measure([&] {
            if (!brivon::media::build_lapse(clips, dir / "ours.mp4", progress)) std::exit(1);
        });
        ours_frames = progress.frames_written;
        const Timing theirs = run(ffmpeg_command);

        // The remux takes milliseconds: several tries per round.
        brivon::media::LapseProgress single;
        Timing remux, copy_output, copy_clip;
        for (int i = 0; i < 5; ++i) {
            remux = measure([&] {
                if (!brivon::media::build_lapse({clips[0]}, dir / "remux.mp4", single)) std::exit(1);
            });
            copy_output = measure([&] { fs::copy_file(dir / "remux.mp4", dir / "copy.mp4"); });
            fs::remove(dir / "copy.mp4");
            copy_clip = measure([&] { fs::copy_file(clips[0], dir / "copy.mp4"); });
            fs::remove(dir / "copy.mp4");
            remux_wall.push_back(remux.wall);
            copy_output_wall.push_back(copy_output.wall);
            copy_clip_wall.push_back(copy_clip.wall);
        }

        std::printf("round %d: ours %.2f s (cpu %.2f s), ffmpeg %.2f s (cpu %.2f s), ratio %.3f | "
                    "remux %.1f ms (%ju frames, %ju bytes), copying them %.1f ms, copying the clip %.1f ms\n",
                    round + 1, ours.wall, ours.cpu, theirs.wall, theirs.cpu, ours.wall / theirs.wall,
                    remux.wall * 1e3, static_cast<std::uintmax_t>(single.frames_written),
                    static_cast<std::uintmax_t>(fs::file_size(dir / "remux.mp4")), copy_output.wall * 1e3,
                    copy_clip.wall * 1e3);
        std::fflush(stdout);
        ours_wall.push_back(ours.wall);
        ours_cpu.push_back(ours.cpu);
        theirs_wall.push_back(theirs.wall);
        theirs_cpu.push_back(theirs.cpu);
    }

    std::printf("frames: ours %ju (ffprobe %d), ffmpeg %d\n", static_cast<std::uintmax_t>(ours_frames),
                probe_frames(dir / "ours.mp4"), probe_frames(dir / "ffmpeg.mp4"));
    std::printf("median wall: ours %.2f s, ffmpeg %.2f s, ratio ours/ffmpeg %.3f (goal <= 0.333)\n",
                median(ours_wall), median(theirs_wall), median(ours_wall) / median(theirs_wall));
    std::printf("median cpu:  ours %.2f s, ffmpeg %.2f s, ratio %.3f\n", median(ours_cpu), median(theirs_cpu),
                median(ours_cpu) / median(theirs_cpu));
    std::printf("median remux of one clip %.1f ms; copying its output %.1f ms (ratio %.2f), copying the whole "
                "clip %.1f ms (ratio %.2f)\n",
                median(remux_wall) * 1e3, median(copy_output_wall) * 1e3,
                median(remux_wall) / median(copy_output_wall), median(copy_clip_wall) * 1e3,
                median(remux_wall) / median(copy_clip_wall));
    fs::remove_all(dir);
    return 0;
}
