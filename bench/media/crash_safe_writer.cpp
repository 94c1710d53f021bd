// What crash-safe writing costs against the ordinary writer, measured in the
// same run: the same synthetic window pictures (1920 x 1080 painting at
// 1,200,000 bit/s, as the normal preset) encoded into a clip by both
// layouts, rounds alternating. Per layout it prints the median over the
// rounds of: processor time for the frames (encode and write), processor
// and wall time of finalize (for the crash-safe clip: the copy into the
// ordinary clip), the bytes on disk while recording, the bytes of the
// finished clip, and the bytes written in all. Ratios are crash-safe over
// ordinary.
//
//   build/bench/media/crash_safe_writer [frames] [rounds]
//
// 135 frames are what 90 seconds of recording give.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/encoder.hpp"
#include "media/nv12.hpp"
#include "synthetic_content.hpp"

using namespace brivon;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::int64_t kBitRate = 1'200'000;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Round {
    double frames_cpu_ms = 0;
    double finalize_cpu_ms = 0;
    double finalize_wall_ms = 0;
    double recording_bytes = 0;  // on disk just before finalize
    double clip_bytes = 0;
    double written_bytes = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

bool run_round(media::ClipLayout layout, const std::vector<std::vector<std::uint8_t>>& frames,
               const std::filesystem::path& path, Round& out) {
    auto encoder = media::ClipEncoder::open(path, kWidth, kHeight, kBitRate, {}, layout);
    if (!encoder) return false;
    const double cpu_start = cpu_seconds();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!encoder->write_nv12(frames[i], static_cast<std::int64_t>(i))) return false;
    }
    out.frames_cpu_ms = (cpu_seconds() - cpu_start) * 1000;
    out.recording_bytes = static_cast<double>(std::filesystem::file_size(path));
    const double finalize_cpu = cpu_seconds();
    const double finalize_wall = wall_seconds();
    if (!encoder->finalize()) return false;
    out.finalize_cpu_ms = (cpu_seconds() - finalize_cpu) * 1000;
    out.finalize_wall_ms = (wall_seconds() - finalize_wall) * 1000;
    out.clip_bytes = static_cast<double>(std::filesystem::file_size(path));
    // The ordinary clip is written once; the crash-safe one as fragments,
    // then once more as the finished clip.
    out.written_bytes = layout == media::ClipLayout::CrashSafe ? out.recording_bytes + out.clip_bytes : out.clip_bytes;
    std::filesystem::remove(path);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int frame_count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 135;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    synthetic::SyntheticWindow window(synthetic::SyntheticWindow::Kind::kPainting, kWidth, kHeight);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < frame_count; ++i) {
        const BgraImage picture = window.next_frame(kWidth, kHeight);
        std::vector<std::uint8_t> nv12(media::nv12_frame_bytes(kWidth, kHeight));
        media::bgra_to_nv12(picture.view(), nv12);
        frames.push_back(std::move(nv12));
    }

    const auto folder =
        std::filesystem::temp_directory_path() / ("brivon-crash-safe-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<Round> ordinary;
    std::vector<Round> crash_safe;
    for (int r = 0; r < rounds; ++r) {
        Round a;
        Round b;
        if (!run_round(media::ClipLayout::Ordinary, frames, folder / "1.mp4", a) ||
            !run_round(media::ClipLayout::CrashSafe, frames, folder / "2.mp4", b)) {
            std::fprintf(stderr, "a clip could not be written\n");
            return 1;
        }
        ordinary.push_back(a);
        crash_safe.push_back(b);
    }
    std::filesystem::remove_all(folder);

    auto pick = [](const std::vector<Round>& rounds, double Round::*field) {
        std::vector<double> values;
        for (const auto& round : rounds) values.push_back(round.*field);
        return median(values);
    };
    struct Row {
        const char* name;
        double Round::*field;
    };
    std::printf("%d frames of %dx%d at %lld bit/s, %d rounds, medians\n", frame_count, kWidth, kHeight,
                static_cast<long long>(kBitRate), rounds);
    std::printf("%-22s %14s %14s %8s\n", "", "ordinary", "crash-safe", "ratio");
    for (const Row& row :
         {Row{"frames cpu ms", &Round::frames_cpu_ms}, Row{"finalize cpu ms", &Round::finalize_cpu_ms},
          Row{"finalize wall ms", &Round::finalize_wall_ms}, Row{"bytes while recording", &Round::recording_bytes},
          Row{"bytes of the clip", &Round::clip_bytes}, Row{"bytes written", &Round::written_bytes}}) {
        const double a = pick(ordinary, row.field);
        const double b = pick(crash_safe, row.field);
        std::printf("%-22s %14.1f %14.1f %8.4f\n", row.name, a, b, a > 0 ? b / a : 0);
    }
    const double total_a = pick(ordinary, &Round::frames_cpu_ms) + pick(ordinary, &Round::finalize_cpu_ms);
    const double total_b = pick(crash_safe, &Round::frames_cpu_ms) + pick(crash_safe, &Round::finalize_cpu_ms);
    std::printf("%-22s %14.1f %14.1f %8.4f\n", "total cpu ms", total_a, total_b, total_b / total_a);
    return 0;
}
