#pragma once
// What a writer put into a file, kept as it writes, so that the file can
// later be checked against it instead of being trusted: any process of the
// user may write into a clip while it lies on disk.
//
// Writes must go from the start of the file to its end, each at the end of
// what was written before, except within the first head_bytes, which are
// kept as a copy so that a writer may go back and patch them (the MP4
// writer fills in its "mdat" size at the end). Marked ranges get their own
// SHA-256. Internal to the media folder.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "seal/openssl.hpp"

namespace brivon::media {

using Digest = seal::openssl::Digest;

// The SHA-256 of a whole file and its size.
struct WrittenDigest {
    Digest digest{};
    std::uint64_t bytes = 0;
};

struct WrittenRange {
    std::uint64_t end = 0;  // the range runs from the previous range's end
    Digest digest{};
};

class WriteRecord {
public:
    explicit WriteRecord(std::uint64_t head_bytes = 0);
    WriteRecord(WriteRecord&&) noexcept;
    WriteRecord& operator=(WriteRecord&&) noexcept;
    ~WriteRecord();

    // Called for every write, with where it went.
    void wrote(std::uint64_t position, std::span<const std::uint8_t> bytes);
    // Ends a range at the end of what was written so far.
    void mark();

    // False once a write broke the order above; nothing recorded then holds.
    bool usable() const { return usable_; }
    std::uint64_t end() const { return end_; }
    const std::vector<WrittenRange>& ranges() const { return ranges_; }

    // The SHA-256 of everything written, for a record without a head (each
    // byte then went in order); once, at the end.
    std::optional<Digest> whole_digest();

    // Reads the file back through fd and compares it with what was written:
    // the same size, the same head, the same bytes after it. The file's
    // SHA-256 when they match, else nothing.
    std::optional<Digest> check_file(int fd);

private:
    std::uint64_t head_bytes_ = 0;
    std::vector<std::uint8_t> head_;
    std::unique_ptr<seal::openssl::Sha256> tail_;
    std::unique_ptr<seal::openssl::Sha256> range_;
    std::vector<WrittenRange> ranges_;
    std::uint64_t end_ = 0;
    bool usable_ = true;
};

}  // namespace brivon::media
