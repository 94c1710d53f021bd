// Time-lapse building against the ffmpeg command, measured in the same run.
//
//   build/bench/bench_lapse [rounds=3] [counts=1,10,50]
//
// Input: artworks of 1, 10 and 50 one-minute 1080p clips at 15 frames per
// second, every frame a key frame, 1,200 kbit/s (our encoder; one clip of a
// canvas being painted, copied), all kept in the page cache. For each
// artwork, in alternating rounds:
// - ours: build_lapse over the clips (they share one size and one set of
//   parameter sets, so their chosen frames are copied, nothing decoded);
// - the ffmpeg copy: the command that reads the same clips (concat
//   demuxer), keeps the same frames with a packet filter, retimes them to
//   15 frames per second and copies them into one file: the ceiling for
//   copying;
// - the ffmpeg re-encode: the command that decodes the same clips, selects
//   the same frames and encodes them with the clip encoder's x264 settings
//   (once per artwork for the 50 clips: it takes minutes);
// - ours encoding: build_lapse made to take its encoding road (remux
//   payload limit 0), which decodes each chosen frame after a seek and
//   encodes it again, as clips of different sizes are built.
// Checks that ours and the copy hold the same compressed frames, and
// prints every round, the medians and the ratios.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "media/clip_probe.hpp"
#include "media/encoder.hpp"
#include "media/lapse_builder.hpp"
#include "media/lapse_plan.hpp"
#include "media/nv12.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 900;  // 60 s at 15 frames per second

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
    brivon::BgraImage canvas{kWidth, kHeight,
                             std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight * 4)};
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
            const std::uint8_t b = static_cast<std::uint8_t>(colour(random)),
                               g = static_cast<std::uint8_t>(colour(random)),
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
    const std::string command =
        "ffprobe -v error -count_packets -select_streams v:0 -show_entries "
        "stream=nb_read_packets -of csv=p=0 '" +
        clip.string() + "'";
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
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The MD5 of every compressed frame, as the ffmpeg command reads them.
std::string packet_hashes(const fs::path& clip) {
    const std::string command = "ffmpeg -v error -i '" + clip.string() +
                                "' -c copy -f framemd5 - | grep -v '^#' | "
                                "awk -F, '{print $NF}'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

struct Series {
    std::vector<double> wall, cpu;
    void add(const Timing& t) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
};

void run_artwork(const fs::path& dir, const fs::path& source, int count, int rounds) {
    const fs::path folder = dir / ("artwork-" + std::to_string(count));
    fs::create_directories(folder);
    std::vector<fs::path> clips;
    std::ofstream list(folder / "list.txt");
    for (int i = 0; i < count; ++i) {
        clips.push_back(folder / (std::to_string(1718000000000 + static_cast<long long>(i) * 100000) + ".mp4"));
        fs::copy_file(source, clips.back(), fs::copy_options::overwrite_existing);
        list << "file '" << clips.back().string() << "'\n";
        read_all(clips.back());
    }
    list.close();

    // The plan's step: the targets sit in the middle of each step, so clip
    // frame j is taken when j mod step is step / 2 (rounded down).
    std::vector<std::optional<brivon::media::ClipProbe>> probes;
    for (const auto& clip : clips) probes.push_back(brivon::media::probe_clip(clip));
    const auto plan = brivon::media::plan_lapse(probes);
    if (!plan || plan->sequential) std::exit(1);
    const std::uint64_t step = plan->step;
    const std::string pick = "eq(mod(mod(n\\," + std::to_string(kFrames) + ")\\," + std::to_string(step) + ")\\," +
                             std::to_string(step / 2) + ")";

    const brivon::media::EncoderTuning settings;
    const std::vector<std::string> encode_command = {"ffmpeg",
                                                     "-nostdin",
                                                     "-v",
                                                     "error",
                                                     "-y",
                                                     "-f",
                                                     "concat",
                                                     "-safe",
                                                     "0",
                                                     "-i",
                                                     (folder / "list.txt").string(),
                                                     "-vf",
                                                     "select='" + pick + "',setpts=N/15/TB",
                                                     "-r",
                                                     "15",
                                                     "-c:v",
                                                     "libx264",
                                                     "-preset",
                                                     settings.preset,
                                                     "-tune",
                                                     settings.tune.empty() ? "none" : settings.tune,
                                                     "-g",
                                                     "1",
                                                     "-bf",
                                                     "0",
                                                     "-b:v",
                                                     "1200k",
                                                     "-x264-params",
                                                     brivon::media::x264_options(settings),
                                                     "-pix_fmt",
                                                     "yuv420p",
                                                     (folder / "encoded.mp4").string()};
    // auto_convert off: the demuxer would otherwise rewrite every packet
    // into Annex B with the parameter sets in front of each key frame.
    const std::vector<std::string> copy_command = {"ffmpeg",
                                                   "-nostdin",
                                                   "-v",
                                                   "error",
                                                   "-y",
                                                   "-f",
                                                   "concat",
                                                   "-safe",
                                                   "0",
                                                   "-auto_convert",
                                                   "0",
                                                   "-i",
                                                   (folder / "list.txt").string(),
                                                   "-c",
                                                   "copy",
                                                   "-bsf:v",
                                                   "noise=drop=not(" + pick + "),setts=ts=N/15/TB:duration=1/15/TB",
                                                   (folder / "copied.mp4").string()};
    const int encode_rounds = count >= 50 ? 1 : rounds;

    Series ours, copied, encoded, ours_encoding;
    std::uint64_t frames = 0;
    for (int round = 0; round < rounds; ++round) {
        brivon::media::LapseProgress progress;
        // Several tries when it takes milliseconds.
        for (int i = 0; i < 5; ++i) {
            ours.add(measure([&] {
                if (!brivon::media::build_lapse(clips, folder / "ours.mp4", progress)) std::exit(1);
            }));
            copied.add(run(copy_command));
        }
        frames = progress.frames_written;
        if (round < encode_rounds) {
            encoded.add(run(encode_command));
            brivon::media::LapseProgress encoding;
            const brivon::media::LapseLimits no_remux{0, 83'886'080};
            // The remux's refusal goes to standard error; keep it off the
            // report.
            std::fflush(stderr);
            const int saved = dup(2);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(null);
            ours_encoding.add(measure([&] {
                if (!brivon::media::build_lapse(clips, folder / "ours-encoded.mp4", encoding, no_remux)) std::exit(1);
            }));
            std::fflush(stderr);
            dup2(saved, 2);
            close(saved);
        }
        std::printf("  %d clips, round %d: ours %.1f ms, ffmpeg copy %.1f ms", count, round + 1, ours.wall.back() * 1e3,
                    copied.wall.back() * 1e3);
        if (round < encode_rounds) {
            std::printf(", ffmpeg re-encode %.2f s, ours encoding %.2f s", encoded.wall.back(),
                        ours_encoding.wall.back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    const bool same = packet_hashes(folder / "ours.mp4") == packet_hashes(folder / "copied.mp4");
    std::printf(
        "%d clips: %ju frames (step %ju; ffprobe: ours %d, copy %d, re-encode %d), %ju bytes; ours and the "
        "copy hold %s compressed frames\n",
        count, static_cast<std::uintmax_t>(frames), static_cast<std::uintmax_t>(step),
        probe_frames(folder / "ours.mp4"), probe_frames(folder / "copied.mp4"), probe_frames(folder / "encoded.mp4"),
        static_cast<std::uintmax_t>(fs::file_size(folder / "ours.mp4")), same ? "the same" : "DIFFERENT");
    std::printf(
        "  median wall: ours %.1f ms, ffmpeg copy %.1f ms (ours / copy %.3f, goal <= 3), ffmpeg re-encode "
        "%.2f s (ours / re-encode %.5f)\n",
        median(ours.wall) * 1e3, median(copied.wall) * 1e3, median(ours.wall) / median(copied.wall),
        median(encoded.wall), median(ours.wall) / median(encoded.wall));
    std::printf("  median cpu:  ours %.1f ms, ffmpeg copy %.1f ms (ratio %.3f), ffmpeg re-encode %.2f s\n",
                median(ours.cpu) * 1e3, median(copied.cpu) * 1e3, median(ours.cpu) / median(copied.cpu),
                median(encoded.cpu));
    std::printf(
        "  ours encoding (the road for clips that cannot be copied): wall %.2f s, cpu %.2f s; "
        "against the re-encode: wall %.3f, cpu %.3f\n",
        median(ours_encoding.wall), median(ours_encoding.cpu), median(ours_encoding.wall) / median(encoded.wall),
        median(ours_encoding.cpu) / median(encoded.cpu));
    std::fflush(stdout);
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> counts;
    {
        std::string list = argc > 2 ? argv[2] : "1,10,50";
        for (std::size_t start = 0; start < list.size();) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            counts.push_back(std::max(1, std::atoi(list.substr(start, comma - start).c_str())));
            start = comma + 1;
        }
    }
    const fs::path dir = fs::temp_directory_path() / ("brivon-lapse-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::printf("writing a 60 s 1080p clip with our encoder...\n");
    std::fflush(stdout);
    const fs::path source = dir / "source.mp4";
    write_canvas_clip(source);
    std::printf("clip: %ju bytes, %d frames\n", static_cast<std::uintmax_t>(fs::file_size(source)),
                probe_frames(source));
    for (const int count : counts) run_artwork(dir, source, count, rounds);
    fs::remove_all(dir);
    return 0;
}
