// Encodes synthetic window pictures with given x264 settings and writes the
// clip and its source frames (raw NV12), so encoder_quality.sh can compare
// them with ffmpeg's SSIM filter. A source file that already holds the
// frames is read instead of drawn again. Prints the processor time the encoder
// used per frame (the conversion to NV12 is done beforehand and not
// counted; bench/nv12_bench measures it).
//
//   encode_sample <painting|text|interface> <width> <height> <bit rate> <preset>
//                 <tune|none> <threads> <frames> <clip.mp4> <source.nv12>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/encoder.hpp"
#include "media/nv12.hpp"
#include "synthetic_content.hpp"

using namespace brivon;

namespace {

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 11) {
        std::fprintf(stderr,
                     "usage: %s <painting|text|interface> <width> <height> <bit rate> <preset> <tune|none> "
                     "<threads> <frames> <clip.mp4> <source.nv12>\n",
                     argv[0]);
        return 2;
    }
    synthetic::SyntheticWindow::Kind kind;
    if (!synthetic::SyntheticWindow::parse_kind(argv[1], kind)) {
        std::fprintf(stderr, "unknown content %s\n", argv[1]);
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const std::int64_t bit_rate = std::atoll(argv[4]);
    media::EncoderTuning tuning;
    tuning.preset = argv[5];
    tuning.tune = std::string(argv[6]) == "none" ? "" : argv[6];
    tuning.threads = std::atoi(argv[7]);
    const int frames = std::atoi(argv[8]);

    const std::size_t frame_bytes = media::nv12_frame_bytes(width, height);
    std::vector<std::vector<std::uint8_t>> nv12(static_cast<std::size_t>(frames),
                                                std::vector<std::uint8_t>(frame_bytes));
    std::error_code error;
    if (std::filesystem::file_size(argv[10], error) == frame_bytes * nv12.size()) {
        std::ifstream source(argv[10], std::ios::binary);
        for (auto& frame : nv12)
            source.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame_bytes));
    } else {
        // The window is drawn at 1920 x 1080 and scaled to the clip size,
        // as the recorder scales a window.
        synthetic::SyntheticWindow window(kind, 1920, 1080);
        std::ofstream source(argv[10], std::ios::binary | std::ios::trunc);
        for (auto& frame : nv12) {
            const BgraImage picture = window.next_frame(width, height);
            media::bgra_to_nv12(picture.view(), frame);
            source.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        }
    }

    const double cpu_start = process_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    auto encoder = media::ClipEncoder::open(argv[9], width, height, bit_rate, tuning);
    if (!encoder) {
        std::fprintf(stderr, "%s\n", encoder.error().text.c_str());
        return 1;
    }
    for (int i = 0; i < frames; ++i) {
        if (!encoder->write_nv12(nv12[static_cast<std::size_t>(i)], i)) {
            std::fprintf(stderr, "frame %d not written\n", i);
            return 1;
        }
    }
    if (!encoder->finalize()) {
        std::fprintf(stderr, "not finalized\n");
        return 1;
    }
    const double cpu = process_cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf("cpu_ms_per_frame=%.2f wall_ms_per_frame=%.2f\n", cpu * 1000 / frames, wall * 1000 / frames);
    return 0;
}
