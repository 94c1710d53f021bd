#pragma once
// Small text helpers: UTF-8 repair, trimming, cutting at character boundaries.

#include <cstddef>
#include <string>
#include <string_view>

namespace brivon {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_repaired(std::string_view bytes);

// The text converted from Latin-1 to UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// Unicode white space removed from both ends (the text must be UTF-8).
std::string trim_unicode(std::string_view text);

// At most max_chars code points of a valid UTF-8 text, never splitting one.
std::string cut_to_chars(std::string_view text, std::size_t max_chars);

// At most max_bytes bytes of a valid UTF-8 text, never splitting a character.
std::string cut_to_bytes(std::string_view text, std::size_t max_bytes);

std::string ascii_lower(std::string_view text);

// A short, plain excerpt of text from outside, fit to stand in a sentence of
// ours: invalid UTF-8 repaired, control and formatting characters (line
// breaks, tabs, direction overrides, zero-width marks) made spaces, runs of
// white space made one space, trimmed, and cut to max_chars characters with
// "…" when longer.
std::string plain_excerpt(std::string_view text, std::size_t max_chars);

// File paths as text for the user interface, and back again. A path is
// bytes and may hold some that are not UTF-8 (a Videos folder named in an
// old encoding), while JSON text must be UTF-8. path_text keeps every valid
// character as it is and writes each other byte b as the character
// U+10FF00 + b (U+10FF80 to U+10FFFF, private use); a character of that
// range that is really in the path is written byte by byte the same way,
// so the mapping is one to one and path_bytes(path_text(p)) == p for every
// path. A UTF-8 path without those characters is its own text.
std::string path_text(std::string_view bytes);
std::string path_bytes(std::string_view text);

}  // namespace brivon
