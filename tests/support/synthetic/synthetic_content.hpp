#pragma once
// Synthetic window pictures for the media tests and benchmarks, the same on
// every run:
// - a painting: soft gradients, canvas grain and brush strokes that pile up
//   as the frames go on;
// - an interface: panels, 1-pixel lines, icons and many lines of small
//   text, with typing, a moving selection and a moving pointer;
// - text: a word processor's page of dark body text on white, typed a few
//   characters a frame and scrolling once the page is full.
// Pictures are drawn at the window's size and, like the recorder does,
// scaled to the clip size by nearest neighbour.

#include <memory>
#include <string>

#include "core/image.hpp"

namespace brivon::synthetic {

class SyntheticWindow {
public:
    enum class Kind { kPainting, kText, kInterface };

    // Content is drawn at window_width x window_height.
    SyntheticWindow(Kind kind, int window_width, int window_height);
    ~SyntheticWindow();

    // Advances to the next frame and returns it scaled to width x height.
    BgraImage next_frame(int width, int height);

    static bool parse_kind(const std::string& name, Kind& kind);

private:
    struct Canvas;
    Kind kind_;
    std::unique_ptr<Canvas> canvas_;
    int frame_ = 0;
};

// Nearest-neighbour scaling of a BGRA image.
BgraImage scale_nearest(const BgraImage& source, int width, int height);

}  // namespace brivon::synthetic
