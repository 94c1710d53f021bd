#include "seal/hex.hpp"

#include <sodium.h>

namespace brivon::seal {

// libsodium's codec: lower-case out, either case in, nothing skipped.

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
    out.pop_back();  // the terminating zero
    return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 2);
    std::size_t size = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, &end) != 0 ||
        end != text.data() + text.size() || size != out.size()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace brivon::seal
