// The AVX-512 kernel for BGRA to NV12 (AVX-512 F, BW, VBMI and VNNI). It
// converts two rows at once, 64 columns per step: eight 64-byte loads feed
// 128 luma bytes and 64 chroma bytes, and each load is used for both.
//
// Luma: vpdpbusd adds the weighted channels of each pixel into a 32-bit lane
// that starts at the rounding and offset constant; the weights take its
// unsigned operand and the pixels, biased by -128, its signed one. The lane's
// second byte is then the finished value, and vpermt2b gathers those bytes.
//
// Chroma: pmaddubsw against 64 adds the same channel of horizontal pixel
// pairs; adding the other row gives 64 x the block sum (at most 65,280, so it
// still fits a 16-bit lane read as unsigned), whose high byte is the
// truncated mean. vpermt2b gathers the means into [b g r a] lanes, vpdpbusd
// weighs them for U and for V, and a last vpermt2b interleaves the finished
// bytes. Nothing saturates, so every byte equals the scalar equations.
//
// Columns that do not fill a whole step (the last ones, and the first ones
// when skipping them aligns the loads) go through the same code with masked
// loads and stores; the last block of an odd width, which repeats the last
// column, is left to the scalar code.

#include "media/nv12_kernels.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRIVON_NV12_X86 1
#endif

namespace brivon::media::detail {

#if BRIVON_NV12_X86

bool cpu_has_avx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
}

namespace {

#define BRIVON_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni")))

// Byte tables for vpshufb (pair) and vpermt2b, whose indices 0-63 pick from
// its first table and 64-127 from its second.
struct ByteTables {
    alignas(64) std::uint8_t pair[64];
    alignas(64) std::uint8_t luma[64];
    alignas(64) std::uint8_t means[64];
    alignas(64) std::uint8_t chroma[64];
};

constexpr ByteTables make_byte_tables() {
    ByteTables t{};
    for (int j = 0; j < 64; ++j) {
        // Within each 16-byte lane, the same channel of neighbouring pixels
        // side by side: B0 B1 G0 G1 R0 R1 A0 A1 B2 B3 ...
        const int in_lane = j % 16;
        t.pair[j] = static_cast<std::uint8_t>((in_lane / 8) * 8 + (in_lane % 8) / 2 + 4 * (in_lane % 2));
        // Byte 1 of 32-bit lane j % 16, from the first table for j % 32 < 16:
        // 32 luma bytes from two registers of 16 pixels.
        t.luma[j] = static_cast<std::uint8_t>(((j & 31) < 16 ? 0 : 64) + 4 * (j & 15) + 1);
        // Lane k of the result holds block k's [b g r a] means, the high
        // bytes of 16-bit lanes 4k .. 4k + 3 (blocks 0-7 in the first table,
        // 8-15 in the second).
        const int block = j / 4, channel = j % 4;
        t.means[j] = static_cast<std::uint8_t>((block < 8 ? 0 : 64) + 8 * (block % 8) + 2 * channel + 1);
        // U then V of block j / 2 (mod 16): byte 1 of its lane in the U
        // register (first table) or the V register (second).
        t.chroma[j] = static_cast<std::uint8_t>((j % 2 == 0 ? 0 : 64) + 4 * ((j / 2) % 16) + 1);
    }
    return t;
}

constexpr ByteTables kTables = make_byte_tables();

// Luma: 25 B + 129 G + 66 R of pixels biased by -128 comes to the true sum
// minus 128 x 220; the start value gives that back plus the rounding 128 and
// the offset 16 x 256. Lanes then hold the true sum + 4,224 (4,224 .. 60,324),
// so their second byte is ((sum + 128) >> 8) + 16.
constexpr int kLumaWeights = 25 | (129 << 8) | (66 << 16);
constexpr int kLumaStart = 128 * 220 + 128 + 16 * 256;
// Chroma: each weighted sum lies within -28,560 .. 28,560; starting at
// 128 + 32,768 keeps the lane positive, and its second byte is then
// ((sum + 128) >> 8) + 128, the arithmetic shift included.
constexpr int kUWeights = 112 | (0xB6 << 8) | (0xDA << 16);  // 112, -74, -38, 0 as signed bytes
constexpr int kVWeights = 0xEE | (0xA2 << 8) | (112 << 16);  // -18, -94, 112, 0
constexpr int kChromaStart = 128 + 32768;

struct Avx512Constants {
    __m512i luma_weights, bias, luma_start, pair, sixty_four, u_weights, v_weights, chroma_start;
    __m512i pick_luma, pick_means, pick_chroma;
};

BRIVON_AVX512 inline Avx512Constants avx512_constants() {
    return {
        _mm512_set1_epi32(kLumaWeights),
        _mm512_set1_epi8(static_cast<char>(0x80)),
        _mm512_set1_epi32(kLumaStart),
        _mm512_load_si512(kTables.pair),
        _mm512_set1_epi8(64),
        _mm512_set1_epi32(kUWeights),
        _mm512_set1_epi32(kVWeights),
        _mm512_set1_epi32(kChromaStart),
        _mm512_load_si512(kTables.luma),
        _mm512_load_si512(kTables.means),
        _mm512_load_si512(kTables.chroma),
    };
}

constexpr __mmask64 kUpperHalf = 0xFFFFFFFF00000000ull;

// Luma lanes of 16 pixels.
BRIVON_AVX512 inline __m512i luma_lanes(__m512i pixels, const Avx512Constants& k) {
    return _mm512_dpbusd_epi32(k.luma_start, k.luma_weights, _mm512_xor_si512(pixels, k.bias));
}

// 64 luma bytes from 64 pixels in four registers.
BRIVON_AVX512 inline __m512i luma_64(__m512i p0, __m512i p1, __m512i p2, __m512i p3, const Avx512Constants& k) {
    const __m512i low = _mm512_permutex2var_epi8(luma_lanes(p0, k), k.pick_luma, luma_lanes(p1, k));
    const __m512i high = _mm512_permutex2var_epi8(luma_lanes(p2, k), k.pick_luma, luma_lanes(p3, k));
    return _mm512_mask_blend_epi8(kUpperHalf, low, high);
}

// 64 x the block sums, 16-bit lanes [b g r a] for the 8 blocks of 16 columns.
BRIVON_AVX512 inline __m512i block_sums(__m512i top, __m512i bottom, const Avx512Constants& k) {
    return _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_shuffle_epi8(top, k.pair), k.sixty_four),
                            _mm512_maddubs_epi16(_mm512_shuffle_epi8(bottom, k.pair), k.sixty_four));
}

// U and V lanes of the 16 blocks of 32 columns.
struct ChromaLanes {
    __m512i u, v;
};

BRIVON_AVX512 inline ChromaLanes chroma_lanes(__m512i top0, __m512i top1, __m512i bottom0, __m512i bottom1,
                                              const Avx512Constants& k) {
    const __m512i means =
        _mm512_permutex2var_epi8(block_sums(top0, bottom0, k), k.pick_means, block_sums(top1, bottom1, k));
    return {_mm512_dpbusd_epi32(k.chroma_start, means, k.u_weights),
            _mm512_dpbusd_epi32(k.chroma_start, means, k.v_weights)};
}

// 64 chroma bytes (32 blocks) from 64 columns of two rows.
BRIVON_AVX512 inline __m512i chroma_64(const __m512i top[4], const __m512i bottom[4], const Avx512Constants& k) {
    const ChromaLanes a = chroma_lanes(top[0], top[1], bottom[0], bottom[1], k);
    const ChromaLanes b = chroma_lanes(top[2], top[3], bottom[2], bottom[3], k);
    return _mm512_mask_blend_epi8(kUpperHalf, _mm512_permutex2var_epi8(a.u, k.pick_chroma, a.v),
                                  _mm512_permutex2var_epi8(b.u, k.pick_chroma, b.v));
}

// Asks for the cache lines of the same columns one row pair ahead (an
// address, not a pointer: past the last rows it points outside the picture,
// which a prefetch tolerates).
BRIVON_AVX512 inline void prefetch_ahead(const std::uint8_t* at, std::size_t distance) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(at) + distance;
    for (std::uintptr_t line = 0; line < 256; line += 64) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): an address to prefetch, never read through
        _mm_prefetch(reinterpret_cast<const char*>(address + line), _MM_HINT_T0);
    }
}

// The two rows of one chroma row and where their bytes go.
struct RowPair {
    const std::uint8_t* row0;
    const std::uint8_t* row1;  // row0 again when the picture ends after it
    bool two_rows;
    std::uint8_t* luma0;
    std::uint8_t* luma1;
    std::uint8_t* chroma;
};

// Columns [x, x + count), 0 < count < 64, with masked loads and stores:
// masked-off pixels load as zeros and nothing is read or written past them.
// Only whole blocks get chroma; an odd last column is the caller's.
BRIVON_AVX512 inline void convert_few(const RowPair& r, int x, int count, const Avx512Constants& k) {
    const __mmask64 columns = (__mmask64{1} << count) - 1;
    const std::uint8_t* top_bytes = r.row0 + static_cast<std::size_t>(x) * 4;
    const std::uint8_t* bottom_bytes = r.row1 + static_cast<std::size_t>(x) * 4;
    __m512i top[4], bottom[4];
    for (int i = 0; i < 4; ++i) {
        const auto pixels = static_cast<__mmask16>(columns >> (16 * i));
        top[i] = _mm512_maskz_loadu_epi32(pixels, top_bytes + 64 * i);
        bottom[i] = _mm512_maskz_loadu_epi32(pixels, bottom_bytes + 64 * i);
    }
    _mm512_mask_storeu_epi8(r.luma0 + x, columns, luma_64(top[0], top[1], top[2], top[3], k));
    if (r.two_rows) {
        _mm512_mask_storeu_epi8(r.luma1 + x, columns, luma_64(bottom[0], bottom[1], bottom[2], bottom[3], k));
    }
    const int paired = count & ~1;
    _mm512_mask_storeu_epi8(r.chroma + x, (__mmask64{1} << paired) - 1, chroma_64(top, bottom, k));
}

BRIVON_AVX512 void convert_rows_avx512(const RowPair& r, std::size_t pitch, int width) {
    const Avx512Constants k = avx512_constants();
    int x = 0;
    // A 64-byte load that straddles two cache lines costs more than one
    // inside a line. When an even number of leading columns (whole blocks)
    // brings the top row to a line boundary, those go first, so that the
    // loads of the main loop are aligned (those of the bottom row too when
    // the pitch keeps the alignment).
    const auto misalignment = reinterpret_cast<std::uintptr_t>(r.row0) % 64;
    const int lead = static_cast<int>((64 - misalignment) % 64 / 4);
    if (misalignment % 8 == 0 && lead > 0 && lead < width) {
        convert_few(r, 0, lead, k);
        x = lead;
    }
    const std::size_t ahead = 2 * pitch;
    for (; x + 64 <= width; x += 64) {
        const std::uint8_t* top_bytes = r.row0 + static_cast<std::size_t>(x) * 4;
        const std::uint8_t* bottom_bytes = r.row1 + static_cast<std::size_t>(x) * 4;
        prefetch_ahead(top_bytes, ahead);
        prefetch_ahead(bottom_bytes, ahead);
        __m512i top[4], bottom[4];
        for (int i = 0; i < 4; ++i) {
            top[i] = _mm512_loadu_si512(top_bytes + 64 * i);
            bottom[i] = _mm512_loadu_si512(bottom_bytes + 64 * i);
        }
        _mm512_storeu_si512(r.luma0 + x, luma_64(top[0], top[1], top[2], top[3], k));
        if (r.two_rows) _mm512_storeu_si512(r.luma1 + x, luma_64(bottom[0], bottom[1], bottom[2], bottom[3], k));
        _mm512_storeu_si512(r.chroma + x, chroma_64(top, bottom, k));
    }
    if (x < width) convert_few(r, x, width - x, k);
    // The block of an odd last column repeats that column.
    if (width % 2 != 0) chroma_span_scalar(r.row0, r.row1, r.chroma, width - 1, width);
}

}  // namespace

void convert_avx512(const Nv12Job& job) {
    for (int y = 0; y < job.height; y += 2) {
        const std::uint8_t* row0 = job.source + static_cast<std::size_t>(y) * job.source_pitch;
        const bool two_rows = y + 1 < job.height;
        std::uint8_t* luma0 = job.luma + static_cast<std::size_t>(y) * job.width;
        const RowPair rows{row0,
                           two_rows ? row0 + job.source_pitch : row0,
                           two_rows,
                           luma0,
                           luma0 + job.width,
                           job.chroma + static_cast<std::size_t>(y / 2) * job.chroma_pitch};
        convert_rows_avx512(rows, job.source_pitch, job.width);
    }
}

#else

bool cpu_has_avx512() { return false; }
void convert_avx512(const Nv12Job& job) { convert_scalar(job); }

#endif

}  // namespace brivon::media::detail
