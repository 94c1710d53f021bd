#pragma once
// Frame work of the capture thread: fitting window content to the clip's
// fixed size, and drawing the pointer into a frame.

#include "core/image.hpp"

namespace brivon::capture {

// Scales source into out (whose size is already set) by nearest neighbour:
// output pixel (x, y) takes source pixel (min(W - 1, x * W / w'),
// min(H - 1, y * H / h')). Sizes that match are copied row by row.
void scale_nearest(const BgraView& source, BgraImage& out);

// Draws the pointer, given in window pixels of a source_width x
// source_height window, into a frame of another size, mapping each frame
// pixel back to the window as scale_nearest does.
void draw_cursor(BgraImage& frame, const CursorImage& cursor, int source_width, int source_height);

}  // namespace brivon::capture
