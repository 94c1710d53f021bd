// The Range header of a local-file request: any header against any file
// size must give an answer that lies inside the file.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "shell/byte_range.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first eight bytes are the file's size, the rest the header.
    std::uint64_t file_size = 0;
    if (size >= sizeof file_size) {
        std::memcpy(&file_size, data, sizeof file_size);
        data += sizeof file_size;
        size -= sizeof file_size;
    }
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    for (const auto& given : {std::optional<std::string_view>(header), std::optional<std::string_view>()}) {
        const auto answer = brivon::shell::resolve_byte_range(given, file_size);
        using Kind = brivon::shell::ByteRangeAnswer::Kind;
        if (answer.kind == Kind::Partial && (answer.first > answer.last || answer.last >= file_size)) std::abort();
        if (answer.kind == Kind::Unsatisfiable && !given) std::abort();
    }
    return 0;
}
