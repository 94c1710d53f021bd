#include "media/letterbox.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace brivon::media {

LetterboxGeometry letterbox_geometry(int source_width, int source_height, int width, int height) {
    LetterboxGeometry g;
    g.scale = std::min(static_cast<double>(width) / source_width, static_cast<double>(height) / source_height);
    g.scaled_width = static_cast<int>(std::clamp(std::round(source_width * g.scale), 1.0, static_cast<double>(width)));
    g.scaled_height =
        static_cast<int>(std::clamp(std::round(source_height * g.scale), 1.0, static_cast<double>(height)));
    g.left = (width - g.scaled_width) / 2;
    g.top = (height - g.scaled_height) / 2;
    return g;
}

BgraImage letterbox(const BgraView& source, int width, int height) {
    if (source.width < 1 || source.height < 1 || width < 1 || height < 1) return {};
    const LetterboxGeometry g = letterbox_geometry(source.width, source.height, width, height);
    BgraImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0)};
    for (std::size_t p = 3; p < out.pixels.size(); p += 4) out.pixels[p] = 255;

    // The source column of every scaled column, worked out once.
    std::vector<int> columns(static_cast<std::size_t>(g.scaled_width));
    for (int j = 0; j < g.scaled_width; ++j) {
        columns[static_cast<std::size_t>(j)] =
            std::min(static_cast<int>(std::floor((j + 0.5) / g.scale)), source.width - 1);
    }
    for (int i = 0; i < g.scaled_height; ++i) {
        const int y = std::min(static_cast<int>(std::floor((i + 0.5) / g.scale)), source.height - 1);
        const std::uint8_t* from = source.row(y);
        std::uint8_t* to = out.pixels.data() + (static_cast<std::size_t>(g.top + i) * width + g.left) * 4;
        for (int j = 0; j < g.scaled_width; ++j) {
            std::memcpy(to + static_cast<std::size_t>(j) * 4, from + static_cast<std::size_t>(columns[j]) * 4, 3);
        }
    }
    return out;
}

}  // namespace brivon::media
