// Times probe_mp4 on the files given, for probe.sh.
//
//   probe_timing <rounds> <clip.mp4>...   median time of probe_mp4 in this
//                                         process over <rounds> calls
//   probe_timing --once <clip.mp4>        one probe and its result, for
//                                         timing whole processes

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/clip_probe.hpp"

using namespace brivon;

namespace {

void print_probe(const char* path, const std::optional<media::ClipProbe>& probe) {
    if (!probe) {
        std::printf("%s: nothing\n", path);
        return;
    }
    std::printf("%s: %.3f s, %.3f frames/s, %s, %zu key-frame times\n", path, probe->duration_seconds,
                probe->frame_rate, probe->all_key_frames ? "all key frames" : "sync-sample table",
                probe->key_frame_seconds.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
        const auto probe = media::probe_mp4(argv[2]);
        print_probe(argv[2], probe);
        return probe ? 0 : 1;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <rounds> <clip.mp4>... | --once <clip.mp4>\n", argv[0]);
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[1]));
    for (int i = 2; i < argc; ++i) {
        std::vector<double> us;
        std::optional<media::ClipProbe> probe;
        for (int r = 0; r < rounds; ++r) {
            const auto start = std::chrono::steady_clock::now();
            probe = media::probe_mp4(argv[i]);
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(us.begin(), us.end());
        print_probe(argv[i], probe);
        std::printf("in_process_median_us=%.1f\n", us[us.size() / 2]);
    }
    return 0;
}
