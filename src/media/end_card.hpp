#pragma once
// The still that closes an exported time-lapse: the artwork's title, the
// facts of its recording and the key that sealed it, drawn light on dark.

#include <string>
#include <vector>

#include "core/image.hpp"

namespace brivon::media {

struct EndCard {
    std::string title;
    std::vector<std::string> lines;  // the facts, one a line, in order
    std::string fingerprint;         // the device key's SHA-256, hex; may be empty
};

// Titles longer than this are cut (with an ellipsis) before drawing.
inline constexpr std::size_t kEndCardTitleLimit = 120;

// The card at width x height (both at least 2): opaque BGRA. Texts that do
// not fit are made smaller, then cut with an ellipsis; invalid UTF-8 is
// drawn as replacement marks. An empty image when drawing fails.
BgraImage draw_end_card(const EndCard& card, int width, int height);

}  // namespace brivon::media
