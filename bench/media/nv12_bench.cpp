// bgra_to_nv12 against libyuv's ARGBToNV12 on the same picture, in the same
// run. Prints the median times and the ratios ours / libyuv (goal: at most
// 1.0), and how many output bytes libyuv gets wrong against the integer
// equations that ours follows exactly.
//
// On a shared, busy machine the separate benchmark runs drift apart, so the
// headline figure is paired: for each vector kernel and for auto (the one
// bgra_to_nv12 picks), the two conversions alternate call by call (in
// alternating order), each timed in thread processor time, and the median of
// the per-pair ratios is printed.

#include <libyuv/convert_from_argb.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "media/nv12.hpp"
#include "ratio_reporter.hpp"
#include "synthetic_content.hpp"

using namespace brivon;

namespace {

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{1920, 1080}, {960, 540}};

struct Kernel {
    const char* name;
    media::Nv12Kernel kernel;
};
constexpr Kernel kKernels[] = {{"auto", media::Nv12Kernel::kAuto},
                               {"avx512", media::Nv12Kernel::kAvx512},
                               {"avx2", media::Nv12Kernel::kAvx2},
                               {"sse2", media::Nv12Kernel::kSse2},
                               {"scalar", media::Nv12Kernel::kScalar}};

BgraImage picture(Size size) {
    synthetic::SyntheticWindow window(synthetic::SyntheticWindow::Kind::kPainting, 1920, 1080);
    return window.next_frame(size.width, size.height);
}

std::string label(const char* what, Size size) {
    return std::string(what) + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

void libyuv_convert(const BgraImage& source, std::vector<std::uint8_t>& out) {
    const int w = source.width, h = source.height;
    libyuv::ARGBToNV12(source.pixels.data(), w * 4, out.data(), w, out.data() + static_cast<std::size_t>(w) * h, w, w,
                       h);
}

double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + t.tv_nsec / 1e3;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void paired_comparison(const Kernel& k, Size size, int pairs) {
    const BgraImage source = picture(size);
    std::vector<std::uint8_t> ours(media::nv12_frame_bytes(size.width, size.height)), theirs(ours.size());
    std::vector<double> ours_us, theirs_us, ratios;
    for (int i = 0; i < pairs; ++i) {
        double a = 0, b = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const double start = thread_cpu_us();
            if ((turn == 0) == (i % 2 == 0)) {
                media::bgra_to_nv12_with(k.kernel, source.pixels, size.width * 4, size.width, size.height, ours);
                a = thread_cpu_us() - start;
            } else {
                libyuv_convert(source, theirs);
                b = thread_cpu_us() - start;
            }
        }
        ours_us.push_back(a);
        theirs_us.push_back(b);
        ratios.push_back(a / b);
    }
    std::printf("paired %s %dx%d, %d pairs: ours %.0f us, libyuv %.0f us (medians), median ratio ours/libyuv %.3f\n",
                k.name, size.width, size.height, pairs, median(ours_us), median(theirs_us), median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const Size size : kSizes) {
        const BgraImage source = picture(size);
        for (const Kernel& k : kKernels) {
            if (!media::nv12_kernel_available(k.kernel)) continue;
            benchmark::RegisterBenchmark(
                label((std::string("bgra_to_nv12_") + k.name).c_str(), size).c_str(),
                [source, k](benchmark::State& state) {
                    std::vector<std::uint8_t> out(media::nv12_frame_bytes(source.width, source.height));
                    for (auto _ : state) {
                        media::bgra_to_nv12_with(k.kernel, source.pixels, source.width * 4, source.width, source.height,
                                                 out);
                        benchmark::DoNotOptimize(out.data());
                    }
                })
                ->Repetitions(15)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark(
            label("libyuv_ARGBToNV12", size).c_str(),
            [source](benchmark::State& state) {
                std::vector<std::uint8_t> out(media::nv12_frame_bytes(source.width, source.height));
                for (auto _ : state) {
                    libyuv_convert(source, out);
                    benchmark::DoNotOptimize(out.data());
                }
            })
            ->Repetitions(15)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
    }

    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    // The scalar reference is left out: it is not meant to compete.
    for (const Size size : kSizes) {
        for (const Kernel& k : kKernels) {
            if (k.kernel != media::Nv12Kernel::kScalar && media::nv12_kernel_available(k.kernel)) {
                paired_comparison(k, size, 400);
            }
        }
    }
    for (const Size size : kSizes) {
        for (const Kernel& k : kKernels) {
            reporter.print_ratio(label((std::string("bgra_to_nv12_") + k.name).c_str(), size),
                                 label("libyuv_ARGBToNV12", size));
        }
        // Exactness: every kernel and libyuv against the scalar equations.
        const BgraImage source = picture(size);
        std::vector<std::uint8_t> exact(media::nv12_frame_bytes(size.width, size.height));
        std::vector<std::uint8_t> output(exact.size());
        media::bgra_to_nv12_with(media::Nv12Kernel::kScalar, source.pixels, size.width * 4, size.width, size.height,
                                 exact);
        const auto differing = [&] {
            std::size_t count = 0;
            for (std::size_t i = 0; i < exact.size(); ++i) count += output[i] != exact[i];
            return count;
        };
        std::printf("bytes differing from the equations at %dx%d, of %zu:", size.width, size.height, exact.size());
        for (const Kernel& k : kKernels) {
            if (k.kernel == media::Nv12Kernel::kScalar || !media::nv12_kernel_available(k.kernel)) continue;
            media::bgra_to_nv12_with(k.kernel, source.pixels, size.width * 4, size.width, size.height, output);
            std::printf(" %s %zu,", k.name, differing());
        }
        libyuv_convert(source, output);
        const std::size_t theirs_wrong = differing();
        std::printf(" libyuv %zu (%.1f%%)\n", theirs_wrong, 100.0 * theirs_wrong / exact.size());
    }
    return 0;
}
