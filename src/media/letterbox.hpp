#pragma once
// Fitting a picture of one size into a frame of another: scaled evenly to
// the largest size that fits, centred on black, nearest source pixel. Pure.

#include "core/image.hpp"

namespace brivon::media {

struct LetterboxGeometry {
    int scaled_width = 0;   // round(w x m), kept within 1..W
    int scaled_height = 0;  // round(h x m), kept within 1..H
    int left = 0;           // (W - scaled_width) / 2
    int top = 0;            // (H - scaled_height) / 2
    double scale = 0;       // m = min(W / w, H / h)

    friend bool operator==(const LetterboxGeometry&, const LetterboxGeometry&) = default;
};

// Where a source_width x source_height picture lands in a width x height
// frame. All sides must be at least 1.
LetterboxGeometry letterbox_geometry(int source_width, int source_height, int width, int height);

// The source drawn into a new width x height BGRA frame (black, alpha 255,
// around it): frame pixel (j, i) of the scaled area takes source pixel
// (floor((j + 0.5) / m), floor((i + 0.5) / m)), each kept within the last
// column or row. A source or frame side below 1 gives an empty image.
BgraImage letterbox(const BgraView& source, int width, int height);

}  // namespace brivon::media
