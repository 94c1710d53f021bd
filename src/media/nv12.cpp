#include "media/nv12.hpp"

#include <algorithm>
#include <limits>

#include "media/nv12_kernels.hpp"

namespace brivon::media {

namespace detail {

namespace {

std::uint8_t luma_of(int b, int g, int r) {
    return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

}  // namespace

void luma_span_scalar(const std::uint8_t* row, std::uint8_t* luma, int from, int to) {
    for (int x = from; x < to; ++x) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        luma[x] = luma_of(p[0], p[1], p[2]);
    }
}

void chroma_span_scalar(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* chroma, int from, int width) {
    for (int c = from; c < width; c += 2) {
        const std::size_t left = static_cast<std::size_t>(c) * 4;
        const std::size_t right = static_cast<std::size_t>(std::min(c + 1, width - 1)) * 4;
        // Shifts of negative sums below are arithmetic: division by 256
        // rounded toward minus infinity.
        const int b = (row0[left] + row0[right] + row1[left] + row1[right]) >> 2;
        const int g = (row0[left + 1] + row0[right + 1] + row1[left + 1] + row1[right + 1]) >> 2;
        const int r = (row0[left + 2] + row0[right + 2] + row1[left + 2] + row1[right + 2]) >> 2;
        chroma[c] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
        chroma[c + 1] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
}

void convert_scalar(const Nv12Job& job) {
    for (int y = 0; y < job.height; y += 2) {
        const std::uint8_t* row0 = job.source + static_cast<std::size_t>(y) * job.source_pitch;
        const std::uint8_t* row1 = y + 1 < job.height ? row0 + job.source_pitch : row0;
        std::uint8_t* luma0 = job.luma + static_cast<std::size_t>(y) * job.width;
        luma_span_scalar(row0, luma0, 0, job.width);
        if (y + 1 < job.height) luma_span_scalar(row1, luma0 + job.width, 0, job.width);
        chroma_span_scalar(row0, row1, job.chroma + static_cast<std::size_t>(y / 2) * job.chroma_pitch, 0, job.width);
    }
}

}  // namespace detail

namespace {

std::size_t chroma_pitch(int width) { return (static_cast<std::size_t>(width) + 1) & ~std::size_t{1}; }

}  // namespace

std::size_t nv12_frame_bytes(int width, int height) {
    if (width < 1 || height < 1) return 0;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    return w * h + chroma_pitch(width) * ((h + 1) / 2);
}

bool nv12_kernel_available(Nv12Kernel kernel) {
    switch (kernel) {
        case Nv12Kernel::kAuto:
        case Nv12Kernel::kScalar:
            return true;
        case Nv12Kernel::kSse2:
            return detail::cpu_has_sse2();
        case Nv12Kernel::kAvx2:
            return detail::cpu_has_avx2();
        case Nv12Kernel::kAvx512:
            return detail::cpu_has_avx512();
    }
    return false;
}

bool bgra_to_nv12_with(Nv12Kernel kernel, std::span<const std::uint8_t> source, std::size_t source_pitch, int width,
                       int height, std::span<std::uint8_t> destination) {
    if (width < 1 || height < 1 || !nv12_kernel_available(kernel)) return false;
    const auto row_bytes = static_cast<std::size_t>(width) * 4;
    if (source_pitch < row_bytes) return false;
    // The last row needs only its pixels, not a whole pitch.
    const auto rows_before_last = static_cast<std::size_t>(height - 1);
    if (rows_before_last > (std::numeric_limits<std::size_t>::max() - row_bytes) / source_pitch) return false;
    if (source.size() < rows_before_last * source_pitch + row_bytes) return false;
    if (destination.size() < nv12_frame_bytes(width, height)) return false;

    const detail::Nv12Job job{source.data(),
                              source_pitch,
                              width,
                              height,
                              destination.data(),
                              destination.data() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                              chroma_pitch(width)};
    if (kernel == Nv12Kernel::kAuto) {
        kernel = detail::cpu_has_avx512() ? Nv12Kernel::kAvx512
                 : detail::cpu_has_avx2() ? Nv12Kernel::kAvx2
                 : detail::cpu_has_sse2() ? Nv12Kernel::kSse2
                                          : Nv12Kernel::kScalar;
    }
    switch (kernel) {
        case Nv12Kernel::kAvx512:
            detail::convert_avx512(job);
            break;
        case Nv12Kernel::kAvx2:
            detail::convert_avx2(job);
            break;
        case Nv12Kernel::kSse2:
            detail::convert_sse2(job);
            break;
        default:
            detail::convert_scalar(job);
            break;
    }
    return true;
}

bool bgra_to_nv12(std::span<const std::uint8_t> source, std::size_t source_pitch, int width, int height,
                  std::span<std::uint8_t> destination) {
    return bgra_to_nv12_with(Nv12Kernel::kAuto, source, source_pitch, width, height, destination);
}

bool bgra_to_nv12(const BgraView& source, std::span<std::uint8_t> destination) {
    if (source.data == nullptr || source.width < 1 || source.height < 1) return false;
    const std::size_t length =
        static_cast<std::size_t>(source.height - 1) * source.stride + static_cast<std::size_t>(source.width) * 4;
    return bgra_to_nv12({source.data, length}, source.stride, source.width, source.height, destination);
}

}  // namespace brivon::media
