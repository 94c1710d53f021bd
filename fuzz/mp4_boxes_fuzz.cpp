// The MP4 box reader on any file: the probe reads only what the file holds,
// and what it answers is a usable probe or nothing.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/clip_probe.hpp"

namespace {

// One file in memory, rewritten for every input; read through its own path
// as the probe reads a clip.
int memory_file() {
    static const int fd = ::memfd_create("fuzz-clip", MFD_CLOEXEC);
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
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (const auto probe = brivon::media::probe_mp4(path)) {
        if (!std::isfinite(probe->duration_seconds) || probe->duration_seconds <= 0) std::abort();
        if (!std::isfinite(probe->frame_rate) || probe->frame_rate <= 0) std::abort();
        if (probe->all_key_frames && !probe->key_frame_seconds.empty()) std::abort();
    }
    (void)brivon::media::is_mp4_file(path);
    return 0;
}
