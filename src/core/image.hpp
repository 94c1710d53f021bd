#pragma once
// 32-bit BGRA pixels in memory, top row first.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brivon {

struct BgraView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes from one row to the next

    const std::uint8_t* row(int y) const { return data + static_cast<std::size_t>(y) * stride; }
};

struct BgraImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows of width * 4 bytes, no padding

    BgraView view() const { return {pixels.data(), width, height, static_cast<std::size_t>(width) * 4}; }
};

// The pointer's image and where it is, relative to a window.
struct CursorImage {
    int x = 0;  // top-left corner of the image in window pixels
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // premultiplied, row by row
};

}  // namespace brivon
