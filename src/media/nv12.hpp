#pragma once
// BGRA to NV12 with the integer BT.601 limited-range equations.
//
// NV12 for a w x h picture: w x h bytes of luma, rows top to bottom, then the
// chroma plane, one row per pair of picture rows, each row holding one U,V
// byte pair per 2 x 2 block. For even sizes (every clip size) a chroma row is
// w bytes and the frame is w x h x 3 / 2 bytes. For odd sizes the last block
// of a row or the last block row repeats the last column or row; a chroma row
// is then w + 1 bytes (room for the last pair) and there are (h + 1) / 2 of
// them, so nothing is ever written outside nv12_frame_bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/image.hpp"

namespace brivon::media {

// Bytes of one NV12 frame of the given size (0 for a side below 1).
std::size_t nv12_frame_bytes(int width, int height);

// Converts a width x height BGRA picture (bytes B, G, R, A; alpha ignored)
// whose rows lie source_pitch bytes apart into NV12 in destination. Does
// nothing and answers false when a side is below 1, the pitch is below
// width x 4, the source is too short for its rows, or the destination is
// shorter than nv12_frame_bytes. The result is the same on every processor.
bool bgra_to_nv12(std::span<const std::uint8_t> source, std::size_t source_pitch, int width, int height,
                  std::span<std::uint8_t> destination);

// The same for an image in memory.
bool bgra_to_nv12(const BgraView& source, std::span<std::uint8_t> destination);

// The implementations behind bgra_to_nv12, for tests and benchmarks. All
// give the same bytes; kAvx2 needs a processor with AVX2, kAvx512 one with
// AVX-512 F, BW, VBMI and VNNI (kAuto picks the fastest one this processor
// runs).
enum class Nv12Kernel { kAuto, kScalar, kSse2, kAvx2, kAvx512 };

// Whether this processor can run the kernel.
bool nv12_kernel_available(Nv12Kernel kernel);

// bgra_to_nv12 with the given kernel; false also when it is not available.
bool bgra_to_nv12_with(Nv12Kernel kernel, std::span<const std::uint8_t> source, std::size_t source_pitch, int width,
                       int height, std::span<std::uint8_t> destination);

}  // namespace brivon::media
