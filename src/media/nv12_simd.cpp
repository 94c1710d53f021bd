// Vector kernels for BGRA to NV12. Each one converts the bulk of a row with
// vector instructions and hands the columns that do not fill a whole vector
// to the scalar code, so every output byte equals the scalar equations.
//
// Luma: 66 R + 129 G + 25 B + 128 never exceeds 56,228, and splitting the
// green weight as 103 + 26 lets pmaddubsw form the two halves
// 25 B + 103 G and 26 G + 66 R (at most 32,640 each) without saturating.
// Chroma: pmaddubsw against ones adds horizontal pixel pairs of each
// channel; adding the two rows and shifting by 2 gives the truncated block
// means, and pmaddwd applies the U and V weights in 32 bits.

#include "media/nv12_kernels.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRIVON_NV12_X86 1
#endif

namespace brivon::media::detail {

#if BRIVON_NV12_X86

bool cpu_has_sse2() { return __builtin_cpu_supports("sse2"); }
bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }

namespace {

// ---- SSE2 ---------------------------------------------------------------

// Luma sums (before the shift) of 4 pixels as 32-bit lanes.
inline __m128i luma_sums_sse2(__m128i pixels, __m128i weights) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights);  // p0: 25B+129G, 66R; p1
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights);  // p2, p3
    const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd));
}

void luma_row_sse2(const std::uint8_t* row, std::uint8_t* luma, int width) {
    const __m128i weights = _mm_setr_epi16(25, 129, 66, 0, 25, 129, 66, 0);
    const __m128i round = _mm_set1_epi32(128);
    const __m128i offset = _mm_set1_epi8(16);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        __m128i s0 = luma_sums_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), weights);
        __m128i s1 = luma_sums_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), weights);
        __m128i s2 = luma_sums_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), weights);
        __m128i s3 = luma_sums_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), weights);
        s0 = _mm_srli_epi32(_mm_add_epi32(s0, round), 8);
        s1 = _mm_srli_epi32(_mm_add_epi32(s1, round), 8);
        s2 = _mm_srli_epi32(_mm_add_epi32(s2, round), 8);
        s3 = _mm_srli_epi32(_mm_add_epi32(s3, round), 8);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), _mm_add_epi8(bytes, offset));
    }
    luma_span_scalar(row, luma, x, width);
}

// Block means [b g r a b g r a] of the two 2 x 2 blocks in 4 columns.
inline __m128i block_means_sse2(__m128i top, __m128i bottom) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    const __m128i first = _mm_add_epi16(left, _mm_srli_si128(left, 8));
    const __m128i second = _mm_add_epi16(right, _mm_srli_si128(right, 8));
    return _mm_srli_epi16(_mm_unpacklo_epi64(first, second), 2);
}

// Finished U,V values [U0 V0 U1 V1] of two blocks as 32-bit lanes.
inline __m128i chroma_pairs_sse2(__m128i means, __m128i u_weights, __m128i v_weights) {
    const __m128i u = _mm_madd_epi16(means, u_weights);  // u0 halves, u1 halves
    const __m128i v = _mm_madd_epi16(means, v_weights);
    const __m128 first = _mm_shuffle_ps(_mm_castsi128_ps(u), _mm_castsi128_ps(v), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 second = _mm_shuffle_ps(_mm_castsi128_ps(u), _mm_castsi128_ps(v), _MM_SHUFFLE(3, 1, 3, 1));
    __m128i sums = _mm_add_epi32(_mm_castps_si128(first), _mm_castps_si128(second));  // U0 U1 V0 V1
    sums = _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 1, 2, 0));                            // U0 V0 U1 V1
    return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(128)), 8), _mm_set1_epi32(128));
}

void chroma_row_sse2(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* chroma, int width) {
    const __m128i u_weights = _mm_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0);
    const __m128i v_weights = _mm_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const std::size_t at = static_cast<std::size_t>(x) * 4;
        const __m128i a = block_means_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + at)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + at)));
        const __m128i b = block_means_sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + at + 16)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + at + 16)));
        const __m128i words = _mm_packs_epi32(chroma_pairs_sse2(a, u_weights, v_weights),
                                              chroma_pairs_sse2(b, u_weights, v_weights));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(chroma + x), _mm_packus_epi16(words, words));
    }
    chroma_span_scalar(row0, row1, chroma, x, width);
}

// ---- AVX2 ---------------------------------------------------------------

#define BRIVON_AVX2 __attribute__((target("avx2")))

BRIVON_AVX2 inline __m256i luma_sums_avx2(const std::uint8_t* p, __m256i spread, __m256i weights, __m256i ones) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i halves = _mm256_maddubs_epi16(_mm256_shuffle_epi8(pixels, spread), weights);
    return _mm256_madd_epi16(halves, ones);
}

BRIVON_AVX2 void luma_row_avx2(const std::uint8_t* row, std::uint8_t* luma, int width) {
    // Each pixel B G R A becomes B G G R.
    const __m256i spread = _mm256_setr_epi8(0, 1, 1, 2, 4, 5, 5, 6, 8, 9, 9, 10, 12, 13, 13, 14,  //
                                            0, 1, 1, 2, 4, 5, 5, 6, 8, 9, 9, 10, 12, 13, 13, 14);
    const __m256i weights = _mm256_set1_epi32(25 | (103 << 8) | (26 << 16) | (66 << 24));
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i round = _mm256_set1_epi32(128);
    const __m256i offset = _mm256_set1_epi8(16);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        __m256i s0 = luma_sums_avx2(p, spread, weights, ones);
        __m256i s1 = luma_sums_avx2(p + 32, spread, weights, ones);
        __m256i s2 = luma_sums_avx2(p + 64, spread, weights, ones);
        __m256i s3 = luma_sums_avx2(p + 96, spread, weights, ones);
        s0 = _mm256_srli_epi32(_mm256_add_epi32(s0, round), 8);
        s1 = _mm256_srli_epi32(_mm256_add_epi32(s1, round), 8);
        s2 = _mm256_srli_epi32(_mm256_add_epi32(s2, round), 8);
        s3 = _mm256_srli_epi32(_mm256_add_epi32(s3, round), 8);
        // Packing works per 128-bit lane; the permutation restores pixel order.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + x), _mm256_add_epi8(ordered, offset));
    }
    luma_span_scalar(row, luma, x, width);
}

// Block means [b g r a] as 16-bit values for the four blocks of 8 columns
// (two per 128-bit lane).
BRIVON_AVX2 inline __m256i block_means_avx2(const std::uint8_t* top, const std::uint8_t* bottom, __m256i pair,
                                            __m256i ones) {
    const __m256i t = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top)), pair);
    const __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom)), pair);
    const __m256i sums = _mm256_add_epi16(_mm256_maddubs_epi16(t, ones), _mm256_maddubs_epi16(b, ones));
    return _mm256_srli_epi16(sums, 2);
}

BRIVON_AVX2 void chroma_row_avx2(const std::uint8_t* row0, const std::uint8_t* row1, std::uint8_t* chroma,
                                 int width) {
    // Puts the same channel of neighbouring pixels side by side:
    // B0 B1 G0 G1 R0 R1 A0 A1 B2 B3 ...
    const __m256i pair = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                          0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i u_weights = _mm256_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0);
    const __m256i v_weights = _mm256_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0);
    const __m256i round = _mm256_set1_epi32(128);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::size_t at = static_cast<std::size_t>(x) * 4;
        const __m256i a = block_means_avx2(row0 + at, row1 + at, pair, ones);            // blocks 0 1 | 2 3
        const __m256i b = block_means_avx2(row0 + at + 32, row1 + at + 32, pair, ones);  // blocks 4 5 | 6 7
        // Lane 0 holds blocks 0 1 4 5, lane 1 blocks 2 3 6 7.
        __m256i u = _mm256_hadd_epi32(_mm256_madd_epi16(a, u_weights), _mm256_madd_epi16(b, u_weights));
        __m256i v = _mm256_hadd_epi32(_mm256_madd_epi16(a, v_weights), _mm256_madd_epi16(b, v_weights));
        u = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(u, round), 8), round);
        v = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(v, round), 8), round);
        const __m256i words = _mm256_packs_epi32(_mm256_unpacklo_epi32(u, v), _mm256_unpackhi_epi32(u, v));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + x), _mm256_castsi256_si128(bytes));
    }
    chroma_span_scalar(row0, row1, chroma, x, width);
}

template <void (*Luma)(const std::uint8_t*, std::uint8_t*, int),
          void (*Chroma)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int)>
void convert_with(const Nv12Job& job) {
    for (int y = 0; y < job.height; y += 2) {
        const std::uint8_t* row0 = job.source + static_cast<std::size_t>(y) * job.source_pitch;
        const std::uint8_t* row1 = y + 1 < job.height ? row0 + job.source_pitch : row0;
        std::uint8_t* luma0 = job.luma + static_cast<std::size_t>(y) * job.width;
        Luma(row0, luma0, job.width);
        if (y + 1 < job.height) Luma(row1, luma0 + job.width, job.width);
        Chroma(row0, row1, job.chroma + static_cast<std::size_t>(y / 2) * job.chroma_pitch, job.width);
    }
}

}  // namespace

void convert_sse2(const Nv12Job& job) { convert_with<luma_row_sse2, chroma_row_sse2>(job); }
void convert_avx2(const Nv12Job& job) { convert_with<luma_row_avx2, chroma_row_avx2>(job); }

#else

bool cpu_has_sse2() { return false; }
bool cpu_has_avx2() { return false; }
void convert_sse2(const Nv12Job& job) { convert_scalar(job); }
void convert_avx2(const Nv12Job& job) { convert_scalar(job); }

#endif

}  // namespace brivon::media::detail
