#pragma once
// The still-image encoder: window thumbnails and live previews become a
// JPEG of quality 80, handed to the page as a data address. The still rule
// keeps at most 1280 pixels on the longer side; previews and thumbnails are
// scaled further first, to at most 640 (thumbnails inside the X server where
// it can), and only encoded here.

#include <optional>
#include <string>

#include "core/image.hpp"

namespace brivon::capture {

inline constexpr int kStillMaxSide = 1280;
inline constexpr int kStillJpegQuality = 80;

// The output size for a w x h source: unchanged up to 1280 on the longer
// side (a zero side counts as 1), else scaled by 1280 / longest and rounded,
// each side at least 1.
struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};
Size still_size(int width, int height);

// The same rule for another limit on the longer side.
Size fit_within(int width, int height, int max_side);

// Area-average downscale to still_size: each output pixel is the truncated
// mean of its source block, per channel. Sources within the limit are copied.
BgraImage downscale_for_still(const BgraView& source);

// The same into out, reusing its memory.
void downscale_for_still(const BgraView& source, BgraImage& out);

// The same area-average downscale to fit_within(max_side).
void downscale_within(const BgraView& source, int max_side, BgraImage& out);

// Whether 98% or more of the pixels are near black (blue, green and red all
// below 8): a window that rendered nothing useful.
bool is_near_black(const BgraView& image);

// "data:image/jpeg;base64," and the JPEG of the image's colours (alpha is
// dropped). Nothing for sizes outside 1 to 65535 or an encoder failure.
std::optional<std::string> jpeg_data_url(const BgraView& image);

// Both steps: downscale, then encode. A scratch image, when given, holds
// the downscaled picture and keeps its memory for the next call.
std::optional<std::string> still_image_data_url(const BgraView& source, BgraImage* scratch = nullptr);

}  // namespace brivon::capture
