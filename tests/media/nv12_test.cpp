#include "media/nv12.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "media/frame_size.hpp"

namespace brivon::media {
namespace {

constexpr Nv12Kernel kKernels[] = {Nv12Kernel::kAuto, Nv12Kernel::kScalar, Nv12Kernel::kSse2, Nv12Kernel::kAvx2,
                                   Nv12Kernel::kAvx512};

const char* name(Nv12Kernel kernel) {
    switch (kernel) {
        case Nv12Kernel::kAuto:
            return "auto";
        case Nv12Kernel::kScalar:
            return "scalar";
        case Nv12Kernel::kSse2:
            return "sse2";
        case Nv12Kernel::kAvx2:
            return "avx2";
        case Nv12Kernel::kAvx512:
            return "avx512";
    }
    return "?";
}

struct Picture {
    int width = 0;
    int height = 0;
    std::size_t pitch = 0;
    std::vector<std::uint8_t> bytes;
};

Picture solid(int width, int height, std::array<std::uint8_t, 4> bgra) {
    Picture p{width, height, static_cast<std::size_t>(width) * 4, {}};
    for (int i = 0; i < width * height; ++i) p.bytes.insert(p.bytes.end(), bgra.begin(), bgra.end());
    return p;
}

// Random pixels with padding bytes after each row; extremes_only draws
// every byte from {0, 255}, which stresses the weighted sums' limits.
Picture random_picture(int width, int height, std::size_t padding, unsigned seed, bool extremes_only = false) {
    Picture p{width, height, static_cast<std::size_t>(width) * 4 + padding, {}};
    p.bytes.resize(p.pitch * static_cast<std::size_t>(height));
    std::mt19937 random(seed);
    for (auto& b : p.bytes)
        b = extremes_only ? static_cast<std::uint8_t>((random() & 1) * 255) : static_cast<std::uint8_t>(random());
    return p;
}

std::vector<std::uint8_t> convert(Nv12Kernel kernel, const Picture& p) {
    std::vector<std::uint8_t> out(nv12_frame_bytes(p.width, p.height), 0xAA);
    EXPECT_TRUE(bgra_to_nv12_with(kernel, p.bytes, p.pitch, p.width, p.height, out)) << name(kernel);
    return out;
}

TEST(Nv12, SolidColours) {
    const struct {
        std::array<std::uint8_t, 4> bgra;
        std::uint8_t y, u, v;
    } cases[] = {
        {{255, 255, 255, 255}, 235, 128, 128},  // white
        {{0, 0, 0, 255}, 16, 128, 128},         // black
        {{0, 0, 255, 0}, 82, 90, 240},          // red, alpha ignored
        {{0, 255, 0, 255}, 144, 54, 34},        // green
        {{255, 0, 0, 255}, 41, 240, 110},       // blue
    };
    for (const auto& c : cases) {
        for (const auto size : {std::array{2, 2}, std::array{64, 36}, std::array{5, 3}}) {
            const Picture p = solid(size[0], size[1], c.bgra);
            for (Nv12Kernel kernel : kKernels) {
                if (!nv12_kernel_available(kernel)) continue;
                const auto out = convert(kernel, p);
                const std::size_t luma = static_cast<std::size_t>(p.width) * p.height;
                for (std::size_t i = 0; i < luma; ++i) ASSERT_EQ(out[i], c.y) << name(kernel) << " at " << i;
                for (std::size_t i = luma; i < out.size(); i += 2) {
                    ASSERT_EQ(out[i], c.u) << name(kernel) << " at " << i;
                    ASSERT_EQ(out[i + 1], c.v) << name(kernel) << " at " << i;
                }
            }
        }
    }
}

TEST(Nv12, BlocksAverageTheirFourPixelsAndRepeatTheLastRowAndColumn) {
    // A 3 x 3 picture: blocks are (0,0)-(1,1), (2,0)-(2,1) with the last
    // column repeated, (0,2)-(1,2) and (2,2) alone, with the last row repeated.
    Picture p{3, 3, 12, std::vector<std::uint8_t>(36)};
    const std::uint8_t blue[9] = {0, 4, 200, 8, 12, 100, 255, 255, 1};
    for (int i = 0; i < 9; ++i) p.bytes[i * 4] = blue[i];
    // Block means of blue: (0+4+8+12)/4 = 6, (200+200+100+100)/4 = 150,
    // (255+255+255+255)/4 = 255, (1+1+1+1)/4 = 1; U = ((112 b + 128) >> 8) + 128.
    auto u_of = [](int b) { return static_cast<std::uint8_t>(((112 * b + 128) >> 8) + 128); };
    auto v_of = [](int b) { return static_cast<std::uint8_t>(((-18 * b + 128) >> 8) + 128); };
    ASSERT_EQ(nv12_frame_bytes(3, 3), 9u + 4u * 2u);
    for (Nv12Kernel kernel : kKernels) {
        if (!nv12_kernel_available(kernel)) continue;
        const auto out = convert(kernel, p);
        const std::uint8_t expected[8] = {u_of(6),   v_of(6),   u_of(150), v_of(150),
                                          u_of(255), v_of(255), u_of(1),   v_of(1)};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[9 + i], expected[i]) << name(kernel) << " chroma byte " << i;
    }
}

TEST(Nv12, EveryKernelGivesTheScalarBytes) {
    // Widths around every vector step (up to 64 columns and the masked
    // last columns after it), odd and even heights, padded rows, some by
    // byte counts that leave rows unaligned.
    const struct {
        int width, height;
        std::size_t padding;
    } sizes[] = {{1, 1, 0},    {2, 2, 0},    {3, 5, 4},    {7, 2, 0},    {8, 8, 12},  {15, 3, 0},   {16, 4, 4},
                 {17, 7, 0},   {31, 2, 8},   {32, 32, 0},  {33, 9, 20},  {47, 11, 0}, {48, 6, 4},   {63, 1, 0},
                 {64, 64, 0},  {65, 13, 36}, {100, 75, 0}, {127, 31, 4}, {258, 3, 0}, {641, 17, 0}, {1920, 8, 0},
                 {49, 4, 3},   {79, 5, 1},   {96, 6, 0},   {111, 3, 12}, {128, 4, 0}, {129, 7, 2},  {191, 2, 0},
                 {192, 9, 64}, {255, 5, 0},  {1921, 3, 7}, {1919, 4, 0}};
    unsigned seed = 7;
    for (const auto& s : sizes) {
        for (bool extremes : {false, true}) {
            const Picture p = random_picture(s.width, s.height, s.padding, seed++, extremes);
            const auto expected = convert(Nv12Kernel::kScalar, p);
            for (Nv12Kernel kernel : kKernels) {
                if (!nv12_kernel_available(kernel)) continue;
                EXPECT_EQ(convert(kernel, p), expected) << name(kernel) << " at " << s.width << "x" << s.height;
            }
        }
    }
}

TEST(Nv12, EveryKernelGivesTheScalarBytesWhereverTheSourceStarts) {
    // Source rows starting at every offset from a cache line (kernels may
    // treat leading columns apart to align their loads); pitches that keep
    // the offset from row to row and ones that do not.
    const struct {
        int width, height;
        std::size_t padding;
    } sizes[] = {{5, 3, 0}, {14, 2, 0}, {66, 4, 0}, {79, 3, 4}, {130, 5, 8}, {200, 4, 1}, {1920, 2, 0}};
    unsigned seed = 500;
    for (const auto& s : sizes) {
        const Picture p = random_picture(s.width, s.height, s.padding, seed++);
        const auto expected = convert(Nv12Kernel::kScalar, p);
        std::vector<std::uint8_t> storage(p.bytes.size() + 128);
        const auto line_start = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(storage.data()) % 64);
        for (std::size_t offset = 0; offset < 64; ++offset) {
            const std::span<std::uint8_t> source(storage.data() + line_start + offset, p.bytes.size());
            std::copy(p.bytes.begin(), p.bytes.end(), source.begin());
            for (Nv12Kernel kernel : kKernels) {
                if (!nv12_kernel_available(kernel)) continue;
                std::vector<std::uint8_t> out(nv12_frame_bytes(p.width, p.height), 0xAA);
                ASSERT_TRUE(bgra_to_nv12_with(kernel, source, p.pitch, p.width, p.height, out));
                EXPECT_EQ(out, expected) << name(kernel) << " at " << s.width << "x" << s.height << ", offset "
                                         << offset;
            }
        }
    }
}

// Bytes that end where an inaccessible page begins, so that touching the
// byte after the last one stops the test.
class GuardedBytes {
public:
    explicit GuardedBytes(std::size_t size) : size_(size) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = (size + page - 1) / page * page + page;
        void* at = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<std::uint8_t*>(at);
        if (mprotect(base_ + mapped_ - page, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes() { munmap(base_, mapped_); }

    std::span<std::uint8_t> bytes() const {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        return {base_ + mapped_ - page - size_, size_};
    }

private:
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    std::uint8_t* base_ = nullptr;
};

TEST(Nv12, ReadsAndWritesNothingPastTheLastRowOrTheFrame) {
    // The source holds the last row's pixels and nothing after them; the
    // destination is exactly one frame. Sizes end inside and just past
    // every kernel's vector step.
    const struct {
        int width, height;
        std::size_t padding;
    } sizes[] = {{1, 1, 0},   {3, 3, 4},  {17, 5, 0},  {33, 2, 8}, {63, 3, 0},
                 {65, 5, 12}, {79, 1, 0}, {129, 3, 4}, {191, 4, 0}};
    unsigned seed = 99;
    for (const auto& s : sizes) {
        const Picture p = random_picture(s.width, s.height, s.padding, seed++);
        const std::size_t source_bytes =
            static_cast<std::size_t>(s.height - 1) * p.pitch + static_cast<std::size_t>(s.width) * 4;
        GuardedBytes source(source_bytes);
        std::copy_n(p.bytes.begin(), source_bytes, source.bytes().begin());
        const auto expected = convert(Nv12Kernel::kScalar, p);
        for (Nv12Kernel kernel : kKernels) {
            if (!nv12_kernel_available(kernel)) continue;
            GuardedBytes destination(nv12_frame_bytes(s.width, s.height));
            ASSERT_TRUE(bgra_to_nv12_with(kernel, source.bytes(), p.pitch, s.width, s.height, destination.bytes()));
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.bytes().begin()))
                << name(kernel) << " at " << s.width << "x" << s.height;
        }
    }
}

TEST(Nv12, RefusesWhatDoesNotFitAndLeavesTheDestinationAlone) {
    const Picture p = random_picture(6, 4, 0, 1);
    const std::size_t needed = nv12_frame_bytes(6, 4);
    ASSERT_EQ(needed, 36u);
    const struct {
        const char* what;
        std::size_t source_bytes, pitch;
        int width, height;
        std::size_t destination_bytes;
    } cases[] = {
        {"pitch below width x 4", p.bytes.size(), 23, 6, 4, needed},
        {"destination one byte short", p.bytes.size(), 24, 6, 4, needed - 1},
        {"source one byte short", p.bytes.size() - 1, 24, 6, 4, needed},
        {"zero width", p.bytes.size(), 24, 0, 4, needed},
        {"negative height", p.bytes.size(), 24, 6, -2, needed},
        {"pitch that overflows", p.bytes.size(), std::size_t{1} << 62, 6, 4, needed},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out(c.destination_bytes, 0xAA);
        EXPECT_FALSE(bgra_to_nv12({p.bytes.data(), c.source_bytes}, c.pitch, c.width, c.height, out)) << c.what;
        EXPECT_EQ(out, std::vector<std::uint8_t>(c.destination_bytes, 0xAA)) << c.what;
    }
    // The last row needs only its own pixels, not a whole pitch.
    std::vector<std::uint8_t> out(needed);
    EXPECT_TRUE(bgra_to_nv12({p.bytes.data(), 24 * 3 + 24}, 24, 6, 4, out));
}

TEST(FrameSize, FitsTheLongestSideLimit) {
    const struct {
        std::uint32_t w, h, limit;
        FrameSize expected;
    } cases[] = {
        {2560, 1440, 1920, {1920, 1080}},
        {2560, 1440, 960, {960, 540}},
        {1001, 701, 1920, {1000, 700}},
        {1001, 701, 960, {960, 672}},
        {3, 3, 1920, {2, 2}},
        {1, 4000, 960, {2, 960}},
        {1920, 1080, 1920, {1920, 1080}},
        {1921, 1081, 1920, {1920, 1080}},
        {1923, 1081, 1921, {1920, 1078}},
        {4000, 4000, 4000, {2046, 2046}},
        {5000, 3, 100, {100, 2}},
        {4294967295u, 4294967295u, 960, {960, 960}},
        {800, 600, 0, {2, 2}},
        {0, 0, 1920, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_size(c.w, c.h, c.limit), c.expected) << c.w << "x" << c.h << " limit " << c.limit;
    }
}

}  // namespace
}  // namespace brivon::media
