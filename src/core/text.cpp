#include "core/text.hpp"

#include <cstdint>

namespace brivon {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of s, or 0.
std::size_t valid_sequence_length(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else
        return 0;
    if (s.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::uint32_t decode_at(std::string_view s, std::size_t len) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (len == 1) return b0;
    std::uint32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// The characters that stand for single path bytes 0x80 to 0xFF.
constexpr std::uint32_t kPathByteBase = 0x10FF00;

bool stands_for_byte(std::uint32_t cp) { return cp >= kPathByteBase + 0x80 && cp <= kPathByteBase + 0xFF; }

void append_byte_char(std::string& out, unsigned char byte) {
    const std::uint32_t cp = kPathByteBase + byte;
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

std::string path_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t len = valid_sequence_length(bytes);
        if (len != 0 && !stands_for_byte(decode_at(bytes, len))) {
            out += bytes.substr(0, len);
            bytes.remove_prefix(len);
            continue;
        }
        // Not UTF-8 here, or a character that would read back as a byte:
        // each byte on its own.
        const std::size_t count = len == 0 ? 1 : len;
        for (std::size_t i = 0; i < count; ++i) append_byte_char(out, static_cast<unsigned char>(bytes[i]));
        bytes.remove_prefix(count);
    }
    return out;
}

std::string path_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t len = valid_sequence_length(text);
        if (len == 0) {
            // Not what path_text gives; kept as it is.
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        const std::uint32_t cp = decode_at(text, len);
        if (stands_for_byte(cp)) {
            out += static_cast<char>(cp - kPathByteBase);
        } else {
            out += text.substr(0, len);
        }
        text.remove_prefix(len);
    }
    return out;
}

std::string utf8_repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t len = valid_sequence_length(bytes);
        if (len == 0) {
            out += kReplacement;
            bytes.remove_prefix(1);
        } else {
            out += bytes.substr(0, len);
            bytes.remove_prefix(len);
        }
    }
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = valid_sequence_length(text.substr(i));
        if (len == 0) len = 1;
        const bool space = is_unicode_space(decode_at(text.substr(i), len));
        if (!space) {
            if (!seen) begin = i;
            seen = true;
            end = i + len;
        }
        i += len;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string cut_to_chars(std::string_view text, std::size_t max_chars) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < text.size() && count < max_chars) {
        std::size_t len = valid_sequence_length(text.substr(i));
        i += len == 0 ? 1 : len;
        ++count;
    }
    return std::string(text.substr(0, i));
}

std::string cut_to_bytes(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

std::string plain_excerpt(std::string_view text, std::size_t max_chars) {
    const std::string repaired = utf8_repaired(text);
    const std::string_view all = repaired;
    std::string plain;
    bool space = false;
    std::size_t i = 0;
    while (i < all.size()) {
        std::size_t len = valid_sequence_length(all.substr(i));
        if (len == 0) len = 1;
        const std::uint32_t c = decode_at(all.substr(i), len);
        const bool hidden = c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
                            (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
        if (hidden || is_unicode_space(c)) {
            space = true;
        } else {
            if (space && !plain.empty()) plain += ' ';
            space = false;
            plain.append(all.substr(i, len));
        }
        i += len;
    }
    const std::string cut = cut_to_chars(plain, max_chars);
    return cut.size() < plain.size() ? trim_unicode(cut) + "\u2026" : cut;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace brivon
