// Vector kernels for BGRA to NV12. Each one converts the bulk of a row with
// vector instructions and hands the columns that do not fill a whole vector
// to the scalar code, so every output byte equals the scalar equations.
//
// SSE2 works in 16- and 32-bit lanes with pmaddwd. AVX2 uses pmaddubsw:
// for luma against pixels biased into its signed operand; for chroma first
// against ones, adding each channel of horizontal pixel pairs, then, after
// the rows are added and the means taken, against the U and V weights;
// pmaddwd against ones then adds each pair of 16-bit halves, and packssdw
// brings the totals back to 16 bits. Every intermediate is kept inside its lane's range, so nothing saturates
// and the results are exact.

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
    sums = _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 1, 2, 0));                          // U0 V0 U1 V1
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
        const __m128i words =
            _mm_packs_epi32(chroma_pairs_sse2(a, u_weights, v_weights), chroma_pairs_sse2(b, u_weights, v_weights));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(chroma + x), _mm_packus_epi16(words, words));
    }
    chroma_span_scalar(row0, row1, chroma, x, width);
}

// ---- AVX2 ---------------------------------------------------------------

#define BRIVON_AVX2 __attribute__((target("avx2")))

// Luma weights against pixels biased by -128 (so they fit pmaddubsw's signed
// operand while the weights, up to 129, take the unsigned one); the bias
// comes back as 128 x (66 + 129 + 25) in kLumaOffset together with the
// rounding 128 and the offset 16 x 256. Each pair sum lies within
// -19,712 .. 19,558 and each pixel's total within the 16-bit range.
constexpr std::uint32_t kLumaWeights = 25u | (129u << 8) | (66u << 16);
constexpr short kLumaOffset = static_cast<short>(128 * 220 + 128 + 16 * 256);  // 32,384

// The AVX2 kernel works on two rows at once, 32 columns per step: each
// 32-byte load (8 pixels) feeds both the luma of its row and the chroma of
// its blocks.
struct Avx2Constants {
    __m256i luma_weights, bias, luma_offset, pair, ones, ones16, u_weights, v_weights, chroma_offset, interleave, order;
};

BRIVON_AVX2 inline Avx2Constants avx2_constants() {
    return {
        _mm256_set1_epi32(static_cast<int>(kLumaWeights)),
        _mm256_set1_epi8(static_cast<char>(0x80)),
        _mm256_set1_epi16(kLumaOffset),
        // Puts the same channel of neighbouring pixels side by side:
        // B0 B1 G0 G1 R0 R1 A0 A1 B2 B3 ...
        _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                         0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15),
        _mm256_set1_epi8(1),
        _mm256_set1_epi16(1),
        _mm256_set1_epi32(static_cast<int>(112u | (0xB6u << 8) | (0xDAu << 16))),  // 112, -74, -38, 0
        _mm256_set1_epi32(static_cast<int>(0xEEu | (0xA2u << 8) | (112u << 16))),  // -18, -94, 112, 0
        // (sum + 128) >> 8 plus 128, as one logical shift of sum + 128 + 32,768.
        _mm256_set1_epi16(static_cast<short>(128 + 32768)),
        // Words U0 U1 U4 U5 V0 V1 V4 V5 (lane 0) become bytes U0 V0 U1 V1 U4 V4 U5 V5.
        _mm256_setr_epi8(0, 8, 2, 10, 4, 12, 6, 14, -1, -1, -1, -1, -1, -1, -1, -1,  //
                         0, 8, 2, 10, 4, 12, 6, 14, -1, -1, -1, -1, -1, -1, -1, -1),
        _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7),
    };
}

// Per pixel 25 B + 129 G and 66 R, of the biased pixels.
BRIVON_AVX2 inline __m256i luma_pairs_avx2(__m256i pixels, const Avx2Constants& k) {
    return _mm256_maddubs_epi16(k.luma_weights, _mm256_xor_si256(pixels, k.bias));
}

// 32 luma bytes from 32 pixels in four registers.
BRIVON_AVX2 inline __m256i luma_32_avx2(__m256i p0, __m256i p1, __m256i p2, __m256i p3, const Avx2Constants& k) {
    // The pair sums give each pixel's total, lane 0 holding pixels 0-3
    // and 8-11, lane 1 4-7 and 12-15 (likewise for pixels 16-31).
    __m256i a = _mm256_packs_epi32(_mm256_madd_epi16(luma_pairs_avx2(p0, k), k.ones16),
                                   _mm256_madd_epi16(luma_pairs_avx2(p1, k), k.ones16));
    __m256i b = _mm256_packs_epi32(_mm256_madd_epi16(luma_pairs_avx2(p2, k), k.ones16),
                                   _mm256_madd_epi16(luma_pairs_avx2(p3, k), k.ones16));
    // The biased totals (-28,160 .. 27,940) pass packssdw unchanged; plus the
    // offset they are the true sum + 4,224, below 65,536, so a logical
    // shift divides.
    a = _mm256_srli_epi16(_mm256_add_epi16(a, k.luma_offset), 8);
    b = _mm256_srli_epi16(_mm256_add_epi16(b, k.luma_offset), 8);
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), k.order);
}

// Block sums [b g r a] as 16-bit values for the four blocks of 8 columns
// (two per 128-bit lane).
BRIVON_AVX2 inline __m256i block_sums_avx2(__m256i top, __m256i bottom, const Avx2Constants& k) {
    return _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top, k.pair), k.ones),
                            _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom, k.pair), k.ones));
}

// 16 chroma bytes (8 blocks) from 16 columns of two rows.
BRIVON_AVX2 inline __m128i chroma_16_avx2(__m256i top0, __m256i top1, __m256i bottom0, __m256i bottom1,
                                          const Avx2Constants& k) {
    const __m256i a = block_sums_avx2(top0, bottom0, k);  // blocks 0 1 | 2 3
    const __m256i b = block_sums_avx2(top1, bottom1, k);  // blocks 4 5 | 6 7
    // Truncated means as bytes: lane 0 blocks 0 1 4 5, lane 1 blocks 2 3 6 7.
    const __m256i means = _mm256_packus_epi16(_mm256_srli_epi16(a, 2), _mm256_srli_epi16(b, 2));
    // Weighted pairs (112 b - 74 g lies within -18,870 .. 28,560), then
    // whole sums: lane 0 U0 U1 U4 U5 V0 V1 V4 V5.
    const __m256i sums = _mm256_packs_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(means, k.u_weights), k.ones16),
                                            _mm256_madd_epi16(_mm256_maddubs_epi16(means, k.v_weights), k.ones16));
    const __m256i values = _mm256_srli_epi16(_mm256_add_epi16(sums, k.chroma_offset), 8);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(values, k.interleave), k.order));
}

// Asks for the cache lines of the same columns one row pair ahead (an
// address, not a pointer: past the last rows it points outside the picture,
// which a prefetch tolerates). With five streams in flight the hardware
// prefetcher alone falls behind on large pictures.
BRIVON_AVX2 inline void prefetch_ahead(const std::uint8_t* at, std::size_t distance) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(at) + distance;
    // NOLINTBEGIN(performance-no-int-to-ptr): addresses to prefetch, never read through
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(address + 64), _MM_HINT_T0);
    // NOLINTEND(performance-no-int-to-ptr)
}

BRIVON_AVX2 void convert_rows_avx2(const std::uint8_t* row0, const std::uint8_t* row1, std::size_t pitch, bool two_rows,
                                   std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* chroma, int width) {
    const Avx2Constants k = avx2_constants();
    const std::size_t ahead = 2 * pitch;
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const std::uint8_t* top_bytes = row0 + static_cast<std::size_t>(x) * 4;
        const std::uint8_t* bottom_bytes = row1 + static_cast<std::size_t>(x) * 4;
        prefetch_ahead(top_bytes, ahead);
        prefetch_ahead(bottom_bytes, ahead);
        const auto* top = reinterpret_cast<const __m256i*>(top_bytes);
        const auto* bottom = reinterpret_cast<const __m256i*>(bottom_bytes);
        const __m256i t0 = _mm256_loadu_si256(top), t1 = _mm256_loadu_si256(top + 1);
        const __m256i t2 = _mm256_loadu_si256(top + 2), t3 = _mm256_loadu_si256(top + 3);
        const __m256i b0 = _mm256_loadu_si256(bottom), b1 = _mm256_loadu_si256(bottom + 1);
        const __m256i b2 = _mm256_loadu_si256(bottom + 2), b3 = _mm256_loadu_si256(bottom + 3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma0 + x), luma_32_avx2(t0, t1, t2, t3, k));
        if (two_rows) _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma1 + x), luma_32_avx2(b0, b1, b2, b3, k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + x), chroma_16_avx2(t0, t1, b0, b1, k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + x + 16), chroma_16_avx2(t2, t3, b2, b3, k));
    }
    luma_span_scalar(row0, luma0, x, width);
    if (two_rows) luma_span_scalar(row1, luma1, x, width);
    chroma_span_scalar(row0, row1, chroma, x, width);
}

}  // namespace

void convert_avx2(const Nv12Job& job) {
    for (int y = 0; y < job.height; y += 2) {
        const std::uint8_t* row0 = job.source + static_cast<std::size_t>(y) * job.source_pitch;
        const bool two_rows = y + 1 < job.height;
        std::uint8_t* luma0 = job.luma + static_cast<std::size_t>(y) * job.width;
        convert_rows_avx2(row0, two_rows ? row0 + job.source_pitch : row0, job.source_pitch, two_rows, luma0,
                          luma0 + job.width, job.chroma + static_cast<std::size_t>(y / 2) * job.chroma_pitch,
                          job.width);
    }
}

void convert_sse2(const Nv12Job& job) {
    for (int y = 0; y < job.height; y += 2) {
        const std::uint8_t* row0 = job.source + static_cast<std::size_t>(y) * job.source_pitch;
        const std::uint8_t* row1 = y + 1 < job.height ? row0 + job.source_pitch : row0;
        std::uint8_t* luma0 = job.luma + static_cast<std::size_t>(y) * job.width;
        luma_row_sse2(row0, luma0, job.width);
        if (y + 1 < job.height) luma_row_sse2(row1, luma0 + job.width, job.width);
        chroma_row_sse2(row0, row1, job.chroma + static_cast<std::size_t>(y / 2) * job.chroma_pitch, job.width);
    }
}

#else

bool cpu_has_sse2() { return false; }
bool cpu_has_avx2() { return false; }
void convert_sse2(const Nv12Job& job) { convert_scalar(job); }
void convert_avx2(const Nv12Job& job) { convert_scalar(job); }

#endif

}  // namespace brivon::media::detail
