#include "media/write_record.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brivon::media {

namespace {
constexpr std::size_t kReadBackBytes = 1024 * 1024;
}

WriteRecord::WriteRecord(std::uint64_t head_bytes)
    : head_bytes_(head_bytes),
      tail_(std::make_unique<seal::openssl::Sha256>()),
      range_(std::make_unique<seal::openssl::Sha256>()) {}
WriteRecord::WriteRecord(WriteRecord&&) noexcept = default;
WriteRecord& WriteRecord::operator=(WriteRecord&&) noexcept = default;
WriteRecord::~WriteRecord() = default;

void WriteRecord::wrote(std::uint64_t position, std::span<const std::uint8_t> bytes) {
    if (!usable_ || bytes.empty()) return;
    // The head: kept as it stands after every write.
    if (position < head_bytes_) {
        const std::size_t in_head =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), head_bytes_ - position));
        if (head_.size() < position + in_head) head_.resize(static_cast<std::size_t>(position + in_head));
        std::memcpy(head_.data() + position, bytes.data(), in_head);
        end_ = std::max(end_, position + in_head);
        position += in_head;
        bytes = bytes.subspan(in_head);
        if (bytes.empty()) return;
    }
    // After it, each write follows the last one.
    if (position != end_) {
        usable_ = false;
        return;
    }
    if (head_bytes_ == 0) range_->update(bytes);
    tail_->update(bytes);
    end_ += bytes.size();
}

void WriteRecord::mark() {
    if (!usable_ || head_bytes_ != 0) {
        usable_ = false;
        return;
    }
    ranges_.push_back({end_, range_->finish()});
    range_ = std::make_unique<seal::openssl::Sha256>();
}

std::optional<Digest> WriteRecord::whole_digest() {
    if (!usable_ || head_bytes_ != 0 || !tail_) return std::nullopt;
    const Digest digest = tail_->finish();
    tail_.reset();
    return digest;
}

std::optional<Digest> WriteRecord::check_file(int fd) {
    if (!usable_ || !tail_) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != end_) return std::nullopt;
    const Digest written_tail = tail_->finish();
    tail_.reset();
    seal::openssl::Sha256 whole;
    seal::openssl::Sha256 tail;
    std::vector<std::uint8_t> buffer(kReadBackBytes);
    std::uint64_t at = 0;
    while (at < end_) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end_ - at));
        const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(got));
        whole.update(bytes);
        std::size_t skip = 0;
        if (at < head_.size()) {
            skip = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), head_.size() - at));
            if (std::memcmp(bytes.data(), head_.data() + at, skip) != 0) return std::nullopt;
        }
        tail.update(bytes.subspan(skip));
        at += bytes.size();
    }
    if (tail.finish() != written_tail) return std::nullopt;
    return whole.finish();
}

}  // namespace brivon::media
