#include "capture/still_image.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/base64.hpp"

namespace brivon::capture {

Size still_size(int width, int height) {
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    const int longest = std::max(w, h);
    if (longest <= kStillMaxSide) return {w, h};
    const double factor = static_cast<double>(kStillMaxSide) / longest;
    return {std::max(1, static_cast<int>(std::lround(w * factor))),
            std::max(1, static_cast<int>(std::lround(h * factor)))};
}

namespace {

int block_end(int source, int output, int i) {
    const auto start = static_cast<std::int64_t>(source) * i / output;
    const auto end = std::max<std::int64_t>(static_cast<std::int64_t>(source) * (i + 1) / output, start + 1);
    return static_cast<int>(std::min<std::int64_t>(end, source));
}

}  // namespace

BgraImage downscale_for_still(const BgraView& source) {
    BgraImage out;
    const Size size = still_size(source.width, source.height);
    out.width = size.width;
    out.height = size.height;
    out.pixels.assign(static_cast<std::size_t>(size.width) * size.height * 4, 0);
    if (source.width <= 0 || source.height <= 0 || source.data == nullptr) return out;
    if (size.width == source.width && size.height == source.height) {
        for (int y = 0; y < source.height; ++y) {
            std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * size.width * 4, source.row(y),
                        static_cast<std::size_t>(size.width) * 4);
        }
        return out;
    }

    const int sw = source.width;
    const int sh = source.height;
    const int ow = size.width;
    const int oh = size.height;
    // Column blocks; rows are walked block by block below.
    std::vector<int> col_begin(ow);
    std::vector<int> col_end(ow);
    for (int x = 0; x < ow; ++x) {
        col_begin[x] = static_cast<int>(static_cast<std::int64_t>(sw) * x / ow);
        col_end[x] = block_end(sw, ow, x);
    }
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(ow) * 4);
    for (int y = 0; y < oh; ++y) {
        const int row_begin = static_cast<int>(static_cast<std::int64_t>(sh) * y / oh);
        const int row_end = block_end(sh, oh, y);
        std::fill(sums.begin(), sums.end(), 0u);
        for (int sy = row_begin; sy < row_end; ++sy) {
            const std::uint8_t* row = source.row(sy);
            std::uint32_t* sum = sums.data();
            for (int x = 0; x < ow; ++x, sum += 4) {
                const std::uint8_t* p = row + static_cast<std::size_t>(col_begin[x]) * 4;
                const std::uint8_t* end = row + static_cast<std::size_t>(col_end[x]) * 4;
                std::uint32_t b = 0, g = 0, r = 0, a = 0;
                for (; p < end; p += 4) {
                    b += p[0];
                    g += p[1];
                    r += p[2];
                    a += p[3];
                }
                sum[0] += b;
                sum[1] += g;
                sum[2] += r;
                sum[3] += a;
            }
        }
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * ow * 4;
        const std::uint32_t rows = static_cast<std::uint32_t>(row_end - row_begin);
        for (int x = 0; x < ow; ++x) {
            const std::uint32_t count = rows * static_cast<std::uint32_t>(col_end[x] - col_begin[x]);
            for (int c = 0; c < 4; ++c) dst[x * 4 + c] = static_cast<std::uint8_t>(sums[x * 4 + c] / count);
        }
    }
    return out;
}

bool is_near_black(const BgraView& image) {
    const std::uint64_t total = static_cast<std::uint64_t>(std::max(image.width, 0)) * std::max(image.height, 0);
    if (total == 0) return true;
    // Blank exactly when near_black * 100 / total >= 98, that is when the
    // other pixels are few enough; stop as soon as there are too many.
    std::uint64_t near_black = 0;
    std::uint64_t other = 0;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width; ++x, p += 4) {
            if ((p[0] | p[1] | p[2]) < 8) {
                ++near_black;
            } else {
                ++other;
            }
        }
        if ((total - other) * 100 / total < 98) return false;
    }
    return near_black * 100 / total >= 98;
}

std::optional<std::string> jpeg_data_url(const BgraView& image) {
    if (image.width < 1 || image.height < 1 || image.width > 65535 || image.height > 65535 ||
        image.data == nullptr || image.stride < static_cast<std::size_t>(image.width) * 4) {
        return std::nullopt;
    }
    struct Closer {
        void operator()(void* handle) const { tjDestroy(handle); }
    };
    std::unique_ptr<void, Closer> encoder(tjInitCompress());
    if (!encoder) return std::nullopt;
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    const int status = tjCompress2(encoder.get(), image.data, image.width, static_cast<int>(image.stride),
                                   image.height, TJPF_BGRX, &jpeg, &jpeg_size, TJSAMP_420, kStillJpegQuality, 0);
    struct Freer {
        void operator()(unsigned char* buffer) const { tjFree(buffer); }
    };
    std::unique_ptr<unsigned char, Freer> owned(jpeg);
    if (status != 0 || jpeg == nullptr || jpeg_size == 0) return std::nullopt;
    std::string out = "data:image/jpeg;base64,";
    out += base64_encode(std::span<const std::uint8_t>(jpeg, jpeg_size));
    return out;
}

std::optional<std::string> still_image_data_url(const BgraView& source) {
    const Size size = still_size(source.width, source.height);
    if (size.width == source.width && size.height == source.height) return jpeg_data_url(source);
    const BgraImage scaled = downscale_for_still(source);
    return jpeg_data_url(scaled.view());
}

}  // namespace brivon::capture
