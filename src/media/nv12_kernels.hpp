#pragma once
// The pieces the NV12 kernels share. Internal to the media folder.

#include <cstddef>
#include <cstdint>

namespace brivon::media::detail {

// One conversion, its sizes already checked.
struct Nv12Job {
    const std::uint8_t* source = nullptr;
    std::size_t source_pitch = 0;
    int width = 0;
    int height = 0;
    std::uint8_t* luma = nullptr;    // width x height bytes
    std::uint8_t* chroma = nullptr;  // (height + 1) / 2 rows of chroma_pitch bytes
    std::size_t chroma_pitch = 0;
};

// Luma of pixels [from, to) of one BGRA row.
void luma_span_scalar(const std::uint8_t* row, std::uint8_t* luma, int from, int to);

// U,V pairs of the 2 x 2 blocks whose left column lies in [from, width) of
// the rows row0 and row1 (the same row when the picture ends); from is even.
void chroma_span_scalar(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* chroma, int from, int width);

void convert_scalar(const Nv12Job& job);
void convert_sse2(const Nv12Job& job);
void convert_avx2(const Nv12Job& job);
void convert_avx512(const Nv12Job& job);

bool cpu_has_sse2();
bool cpu_has_avx2();
// AVX-512 F, BW, VBMI and VNNI, all of which convert_avx512 uses.
bool cpu_has_avx512();

}  // namespace brivon::media::detail
