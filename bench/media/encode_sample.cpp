// Encodes window pictures with given x264 settings and writes the clip and
// its source frames (raw NV12), so encoder_quality.sh can compare them with
// ffmpeg's SSIM filter. The pictures are synthetic ones drawn at 1920 x 1080,
// or frames of a real window read from a file of raw BGRA frames
// ("bgra:<window width>x<window height>:<file>", such as mypaint_frames.sh
// makes). Either is fitted to the clip size as the recorder fits a window:
// fit_size with the longer of <width> and <height> as the limit, nearest
// neighbour scaling. A source file that already holds the frames is read
// instead of made again. Prints the clip size and the processor time the
// encoder used per frame (the conversion to NV12 is done beforehand and not
// counted; bench/nv12_bench measures it).
//
//   encode_sample <painting|text|interface|bgra:WxH:file> <width> <height>
//                 <bit rate> <preset> <tune|none> <threads> <frames>
//                 <clip.mp4> <source.nv12> [x264 options]

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/frame_ops.hpp"
#include "media/encoder.hpp"
#include "media/frame_size.hpp"
#include "media/nv12.hpp"
#include "synthetic_content.hpp"

using namespace brivon;

namespace {

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Frames of a real window: raw BGRA, one after another, all of one size.
struct FramesFile {
    std::string path;
    int width = 0;
    int height = 0;
};

bool parse_frames_file(const std::string& content, FramesFile& file) {
    const std::string prefix = "bgra:";
    if (!content.starts_with(prefix)) return false;
    const std::size_t colon = content.find(':', prefix.size());
    if (colon == std::string::npos) return false;
    if (std::sscanf(content.substr(prefix.size(), colon - prefix.size()).c_str(), "%dx%d", &file.width, &file.height) !=
        2) {
        return false;
    }
    file.path = content.substr(colon + 1);
    return file.width > 1 && file.height > 1 && !file.path.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 11 && argc != 12) {
        std::fprintf(stderr,
                     "usage: %s <painting|text|interface|bgra:WxH:file> <width> <height> <bit rate> <preset> "
                     "<tune|none> <threads> <frames> <clip.mp4> <source.nv12> [x264 options]\n",
                     argv[0]);
        return 2;
    }
    synthetic::SyntheticWindow::Kind kind{};
    FramesFile file;
    const bool from_file = parse_frames_file(argv[1], file);
    if (!from_file && !synthetic::SyntheticWindow::parse_kind(argv[1], kind)) {
        std::fprintf(stderr, "unknown content %s\n", argv[1]);
        return 2;
    }
    const int window_width = from_file ? file.width : 1920;
    const int window_height = from_file ? file.height : 1080;
    const auto limit = static_cast<std::uint32_t>(std::max(std::atoi(argv[2]), std::atoi(argv[3])));
    const media::FrameSize size =
        media::fit_size(static_cast<std::uint32_t>(window_width), static_cast<std::uint32_t>(window_height), limit);
    const int width = size.width;
    const int height = size.height;
    const std::int64_t bit_rate = std::atoll(argv[4]);
    media::EncoderTuning tuning;
    tuning.preset = argv[5];
    tuning.tune = std::string(argv[6]) == "none" ? "" : argv[6];
    tuning.threads = std::atoi(argv[7]);
    if (argc == 12) tuning.extra_options = argv[11];
    const int frames = std::atoi(argv[8]);

    const std::size_t frame_bytes = media::nv12_frame_bytes(width, height);
    std::vector<std::vector<std::uint8_t>> nv12(static_cast<std::size_t>(frames),
                                                std::vector<std::uint8_t>(frame_bytes));
    std::error_code error;
    if (std::filesystem::file_size(argv[10], error) == frame_bytes * nv12.size()) {
        std::ifstream source(argv[10], std::ios::binary);
        for (auto& frame : nv12)
            source.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame_bytes));
    } else if (from_file) {
        const std::size_t window_bytes = static_cast<std::size_t>(file.width) * file.height * 4;
        if (std::filesystem::file_size(file.path, error) < window_bytes * nv12.size()) {
            std::fprintf(stderr, "%s holds fewer than %d frames of %dx%d\n", file.path.c_str(), frames, file.width,
                         file.height);
            return 1;
        }
        std::ifstream window(file.path, std::ios::binary);
        BgraImage picture{file.width, file.height, std::vector<std::uint8_t>(window_bytes)};
        BgraImage scaled{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
        std::ofstream source(argv[10], std::ios::binary | std::ios::trunc);
        for (auto& frame : nv12) {
            window.read(reinterpret_cast<char*>(picture.pixels.data()), static_cast<std::streamsize>(window_bytes));
            capture::scale_nearest(picture.view(), scaled);
            media::bgra_to_nv12(scaled.view(), frame);
            source.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        }
    } else {
        // The window is drawn at 1920 x 1080 and scaled to the clip size,
        // as the recorder scales a window.
        synthetic::SyntheticWindow window(kind, window_width, window_height);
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
    std::printf("clip_size=%dx%d cpu_ms_per_frame=%.2f wall_ms_per_frame=%.2f\n", width, height, cpu * 1000 / frames,
                wall * 1000 / frames);
    return 0;
}
