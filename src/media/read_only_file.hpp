#pragma once
// A regular file opened for reading at any offset. Opening never waits: a
// path that names a pipe, a device or a folder is refused.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "core/unique_fd.hpp"

namespace brivon::media {

class ReadOnlyFile {
public:
    // The file at path, or nothing when it cannot be opened or is not a
    // regular file.
    static std::optional<ReadOnlyFile> open(const std::filesystem::path& path);

    // The same for a descriptor opened elsewhere (for example relative to a
    // folder's descriptor), which the object then owns.
    static std::optional<ReadOnlyFile> adopt(UniqueFd fd);

    int fd() const { return fd_.get(); }

    // The size when the file was opened.
    std::uint64_t size() const { return size_; }

    // Fills out from offset; false unless every byte could be read.
    bool read_exactly(std::uint64_t offset, std::span<std::uint8_t> out) const;

    // Reads up to out.size() bytes from offset; the count, 0 at the end,
    // -1 on an error.
    std::int64_t read_some(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    ReadOnlyFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

}  // namespace brivon::media
