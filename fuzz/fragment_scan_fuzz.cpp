// The crash-safe clip's fragment parser on any file: it reads no more than
// its budget, hands out only samples inside the fragment it read, each one
// whole access units, and never more sample bytes than the file holds.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "media/fragment_scan.hpp"

namespace {

int memory_file() {
    static const int fd = ::memfd_create("fuzz-fragments", MFD_CLOEXEC);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memory_file();
    if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(fd, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0) std::abort();
        written += static_cast<std::size_t>(n);
    }
    auto file = brivon::media::ReadOnlyFile::adopt(brivon::UniqueFd(::dup(fd)));
    if (!file) std::abort();
    auto scan = brivon::media::FragmentScan::open(*file);
    if (!scan) return 0;
    std::uint64_t sample_bytes = 0;
    std::uint64_t previous_end = 0;
    while (auto fragment = scan->next()) {
        if (fragment->start < previous_end || fragment->end() > size) std::abort();
        previous_end = fragment->end();
        for (const auto& sample : fragment->samples) {
            if (sample.offset + sample.size > fragment->bytes.size()) std::abort();
            const std::span<const std::uint8_t> bytes(fragment->bytes.data() + sample.offset, sample.size);
            if (!brivon::media::is_whole_access_unit(bytes, scan->header().nal_length_size)) std::abort();
            sample_bytes += sample.size;
        }
    }
    if (sample_bytes > size) std::abort();
    return 0;
}
