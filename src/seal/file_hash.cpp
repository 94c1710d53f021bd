#include "seal/file_hash.hpp"
#include "core/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace brivon::seal {

namespace {

using Fd = UniqueFd;

void report(EventSink* events, std::string_view phase, std::uint64_t done, std::uint64_t total) {
    if (events != nullptr) emit_progress(*events, Progress{std::string(phase), done, total, total, 0});
}

Result<FileDigest> hash(const std::filesystem::path& path, std::string_view phase, EventSink* events) {
    // Opening never waits: a pipe named like a clip is refused instead of
    // blocking the worker for good.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return fail(kFileReadText);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(kFileReadText);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // The file is read once from start to end: let the kernel read ahead.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    report(events, phase, 0, size);

    std::vector<std::uint8_t> buffer(kHashChunkBytes);
    openssl::Sha256 sha;
    std::uint64_t done = 0;
    std::uint64_t next_report = kProgressStepBytes;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(kFileReadText);
        }
        if (n == 0) break;
        sha.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
        done += static_cast<std::uint64_t>(n);
        if (done >= next_report) {
            report(events, phase, done, std::max(size, done));
            next_report = done + kProgressStepBytes;
        }
    }
    report(events, phase, done, std::max(size, done));
    return FileDigest{sha.finish(), done};
}

}  // namespace

Result<FileDigest> hash_file_with_progress(const std::filesystem::path& path, std::string_view phase,
                                           EventSink& events) {
    return hash(path, phase, &events);
}

Result<FileDigest> hash_file(const std::filesystem::path& path) { return hash(path, {}, nullptr); }

}  // namespace brivon::seal
