// Writes the export of a three-clip artwork for the browser tests, which
// check that Chromium loads, seeks and draws it: three clips of a synthetic
// painting (our encoder), their time-lapse (the builder), and its export.
//
//   export_sample <out.mp4> <seconds: 15|30|60|0> [--card]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/encoder.hpp"
#include "media/lapse_builder.hpp"
#include "media/lapse_export.hpp"
#include "synthetic_content.hpp"

using namespace brivon;

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--card")) {
        std::fprintf(stderr, "usage: %s <out.mp4> <seconds> [--card]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const auto work = out.parent_path() / (out.filename().string() + ".clips");
    std::filesystem::create_directories(work);
    std::vector<std::filesystem::path> clips;
    synthetic::SyntheticWindow painting(synthetic::SyntheticWindow::Kind::kPainting, 1280, 720);
    for (int c = 0; c < 3; ++c) {
        const auto path = work / ("17180000000" + std::to_string(c) + "0.mp4");
        auto encoder = media::ClipEncoder::open(path, 1280, 720, 1'200'000);
        if (!encoder) return 1;
        for (int i = 0; i < 60; ++i) {
            if (!encoder->write_bgra(painting.next_frame(1280, 720).view(), i)) return 1;
        }
        if (!encoder->finalize()) return 1;
        clips.push_back(path);
    }
    const auto lapse = work / "timelapse-process.mp4";
    media::LapseProgress progress;
    if (!media::build_lapse(clips, lapse, progress)) return 1;
    media::ExportOptions options;
    options.seconds = static_cast<std::uint32_t>(std::atoi(argv[2]));
    if (argc == 4) {
        options.end_card = media::EndCard{
            "Harbour at dusk", {"2.5 hours recorded", "3 sealed clips", "No AI assistants seen"}, std::string(64, 'c')};
    }
    const auto exported = media::export_lapse(lapse, out, options);
    std::filesystem::remove_all(work);
    if (!exported) {
        std::fprintf(stderr, "%s\n", std::string(exported.error().text).c_str());
        return 1;
    }
    std::printf("%llu frames, %.3f s, %d x %d\n", static_cast<unsigned long long>(exported->frames), exported->seconds,
                exported->width, exported->height);
    return 0;
}
