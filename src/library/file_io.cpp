#include "library/file_io.hpp"
#include "core/unique_fd.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace brivon::library {

namespace {

using Fd = UniqueFd;

std::optional<std::string> read_open_file(const Fd& fd, std::size_t max_bytes) {
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return std::nullopt;
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        // The file may have grown since it was measured.
        if (static_cast<std::size_t>(n) > max_bytes - content.size()) return std::nullopt;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Opening never waits: a pipe or device where a record should be is
    // refused instead of blocking the listing that reads it.
    return read_open_file(Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), max_bytes);
}

std::optional<std::string> read_whole_file_in(int folder, const std::string& name, std::size_t max_bytes) {
    if (folder < 0 || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    return read_open_file(Fd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)),
                          max_bytes);
}

bool replace_file(const std::filesystem::path& path, std::string_view content) {
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    // A fresh name that no other writer uses; created with the ordinary mode,
    // so the user's umask applies as for any other file.
    std::string temporary;
    int raw_fd = -1;
    for (int attempt = 0; attempt < 16 && raw_fd < 0; ++attempt) {
        std::uint64_t salt = 0;
        if (::getrandom(&salt, sizeof salt, 0) != sizeof salt) return false;
        temporary = (folder / ("." + path.filename().native() + ".tmp-" + std::to_string(salt))).native();
        raw_fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw_fd < 0 && errno != EEXIST) return false;
    }
    Fd fd(raw_fd);
    if (fd.get() < 0) return false;
    const bool written = write_all(fd.get(), content) && ::fsync(fd.get()) == 0 && fd.close();
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool replace_file_in(int folder, const std::string& name, std::string_view content) {
    if (folder < 0 || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    std::string temporary;
    int raw_fd = -1;
    for (int attempt = 0; attempt < 16 && raw_fd < 0; ++attempt) {
        std::uint64_t salt = 0;
        if (::getrandom(&salt, sizeof salt, 0) != sizeof salt) return false;
        temporary = "." + name + ".tmp-" + std::to_string(salt);
        raw_fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (raw_fd < 0 && errno != EEXIST) return false;
    }
    Fd fd(raw_fd);
    if (fd.get() < 0) return false;
    const bool written = write_all(fd.get(), content) && ::fsync(fd.get()) == 0 && fd.close();
    if (!written || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    ::fsync(folder);
    return true;
}

}  // namespace brivon::library
