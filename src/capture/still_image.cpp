#include "capture/still_image.hpp"

#include <emmintrin.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/base64.hpp"

namespace brivon::capture {

Size still_size(int width, int height) { return fit_within(width, height, kStillMaxSide); }

Size fit_within(int width, int height, int max_side) {
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    const int longest = std::max(w, h);
    const int limit = std::max(max_side, 1);
    if (longest <= limit) return {w, h};
    const double factor = static_cast<double>(limit) / longest;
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

namespace {

// Exact division of n < 2^20 by d < 2^20 as a multiply and shift: with
// m = ceil(2^40 / d), (n * m) >> 40 equals n / d because the rounding
// error n * (m - 2^40 / d) / 2^40 stays below 1 / d.
struct Divider {
    std::uint64_t multiplier = 0;
    explicit Divider(std::uint32_t d = 1) : multiplier(((std::uint64_t{1} << 40) + d - 1) / d) {}
    std::uint32_t operator()(std::uint32_t n) const { return static_cast<std::uint32_t>((n * multiplier) >> 40); }
};

// sums[i] += row[i] for every byte of a row, sixteen at a time.
void add_row(std::uint16_t* sums, const std::uint8_t* row, std::size_t bytes) {
    std::size_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bytes; i += 16) {
        const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        auto* low = reinterpret_cast<__m128i*>(sums + i);
        auto* high = reinterpret_cast<__m128i*>(sums + i + 8);
        _mm_storeu_si128(low, _mm_add_epi16(_mm_loadu_si128(low), _mm_unpacklo_epi8(bytes16, zero)));
        _mm_storeu_si128(high, _mm_add_epi16(_mm_loadu_si128(high), _mm_unpackhi_epi8(bytes16, zero)));
    }
    for (; i < bytes; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + row[i]);
}

}  // namespace

BgraImage downscale_for_still(const BgraView& source) {
    BgraImage out;
    downscale_for_still(source, out);
    return out;
}

void downscale_for_still(const BgraView& source, BgraImage& out) { downscale_within(source, kStillMaxSide, out); }

void downscale_within(const BgraView& source, int max_side, BgraImage& out) {
    const Size size = fit_within(source.width, source.height, max_side);
    out.width = size.width;
    out.height = size.height;
    out.pixels.resize(static_cast<std::size_t>(size.width) * size.height * 4);
    // Beyond 65535 pixels a block could overflow the 16-bit row sums below;
    // no window or encoder deals in such sizes.
    if (source.width <= 0 || source.height <= 0 || source.width > 65535 || source.height > 65535 ||
        source.data == nullptr) {
        std::fill(out.pixels.begin(), out.pixels.end(), std::uint8_t{0});
        return;
    }
    if (size.width == source.width && size.height == source.height) {
        for (int y = 0; y < source.height; ++y) {
            std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * size.width * 4, source.row(y),
                        static_cast<std::size_t>(size.width) * 4);
        }
        return;
    }

    // Only sources larger than the limit get here, so the output is no
    // larger than the source on either side and the blocks tile the source:
    // every block is floor or ceil of source / output wide (and high).
    const int sw = source.width;
    const int sh = source.height;
    const int ow = size.width;
    const int oh = size.height;
    std::vector<int> col_begin(static_cast<std::size_t>(ow) + 1);
    for (int x = 0; x < ow; ++x) col_begin[x] = static_cast<int>(static_cast<std::int64_t>(sw) * x / ow);
    col_begin[ow] = sw;
    const int narrow = sw / ow;  // the narrower of the two block widths

    // Rows of a block are summed first, per byte, into 16-bit sums (a block
    // is at most 52 rows of 255), a loop the compiler vectorises; the
    // column blocks are then summed once per output row.
    const std::size_t row_bytes = static_cast<std::size_t>(sw) * 4;
    std::vector<std::uint16_t> column_sums(row_bytes);
    for (int y = 0; y < oh; ++y) {
        const int row_begin = static_cast<int>(static_cast<std::int64_t>(sh) * y / oh);
        const int row_end = block_end(sh, oh, y);
        std::fill(column_sums.begin(), column_sums.end(), std::uint16_t{0});
        for (int sy = row_begin; sy < row_end; ++sy) add_row(column_sums.data(), source.row(sy), row_bytes);
        const auto rows = static_cast<std::uint32_t>(row_end - row_begin);
        const Divider by_narrow(rows * static_cast<std::uint32_t>(narrow));
        const Divider by_wide(rows * static_cast<std::uint32_t>(narrow + 1));
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * ow * 4;
        for (int x = 0; x < ow; ++x, dst += 4) {
            const std::uint16_t* p = column_sums.data() + static_cast<std::size_t>(col_begin[x]) * 4;
            const std::uint16_t* end = column_sums.data() + static_cast<std::size_t>(col_begin[x + 1]) * 4;
            // The four channels of a pixel side by side in one register.
            __m128i sum = _mm_setzero_si128();
            for (; p < end; p += 4) {
                const __m128i pixel = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
                sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(pixel, _mm_setzero_si128()));
            }
            alignas(16) std::uint32_t channels[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(channels), sum);
            const Divider& divide = (col_begin[x + 1] - col_begin[x]) == narrow ? by_narrow : by_wide;
            dst[0] = static_cast<std::uint8_t>(divide(channels[0]));
            dst[1] = static_cast<std::uint8_t>(divide(channels[1]));
            dst[2] = static_cast<std::uint8_t>(divide(channels[2]));
            dst[3] = static_cast<std::uint8_t>(divide(channels[3]));
        }
    }
    return;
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
    if (image.width < 1 || image.height < 1 || image.width > 65535 || image.height > 65535 || image.data == nullptr ||
        image.stride < static_cast<std::size_t>(image.width) * 4) {
        return std::nullopt;
    }
    struct Closer {
        void operator()(void* handle) const { tjDestroy(handle); }
    };
    std::unique_ptr<void, Closer> encoder(tjInitCompress());
    if (!encoder) return std::nullopt;
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    const int status = tjCompress2(encoder.get(), image.data, image.width, static_cast<int>(image.stride), image.height,
                                   TJPF_BGRX, &jpeg, &jpeg_size, TJSAMP_420, kStillJpegQuality, TJFLAG_FASTDCT);
    struct Freer {
        void operator()(unsigned char* buffer) const { tjFree(buffer); }
    };
    std::unique_ptr<unsigned char, Freer> owned(jpeg);
    if (status != 0 || jpeg == nullptr || jpeg_size == 0) return std::nullopt;
    std::string out = "data:image/jpeg;base64,";
    out += base64_encode(std::span<const std::uint8_t>(jpeg, jpeg_size));
    return out;
}

std::optional<std::string> still_image_data_url(const BgraView& source, BgraImage* scratch) {
    const Size size = still_size(source.width, source.height);
    if (size.width == source.width && size.height == source.height) return jpeg_data_url(source);
    BgraImage own;
    BgraImage& scaled = scratch != nullptr ? *scratch : own;
    downscale_for_still(source, scaled);
    return jpeg_data_url(scaled.view());
}

}  // namespace brivon::capture
