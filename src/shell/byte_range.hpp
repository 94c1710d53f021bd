#pragma once
// The Range header of a request for a local file, so that a video can seek.
//
// One range is served; a request naming several ranges, or a header that
// does not parse, gets the whole file, which HTTP allows. A range that starts
// beyond the end gets 416 with the file's size.

#include <cstdint>
#include <optional>
#include <string_view>

namespace brivon::shell {

struct ByteRangeAnswer {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;  // inclusive
    std::uint64_t last = 0;   // inclusive

    std::uint64_t length() const { return last - first + 1; }
    friend bool operator==(const ByteRangeAnswer&, const ByteRangeAnswer&) = default;
};

ByteRangeAnswer resolve_byte_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace brivon::shell
