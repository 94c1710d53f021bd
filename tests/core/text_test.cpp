#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/base64.hpp"
#include "core/text.hpp"

namespace brivon {
namespace {

TEST(Text, RepairTrimAndCut) {
    EXPECT_EQ(utf8_repaired("ok \xC3\xA9"), "ok \xC3\xA9");
    EXPECT_EQ(utf8_repaired("a\xFF"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf8_repaired("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "overlong form";
    EXPECT_EQ(utf8_repaired("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "surrogate";
    EXPECT_EQ(latin1_to_utf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(trim_unicode(" \t\xC2\xA0 Krita \xE3\x80\x80\n"), "Krita");
    EXPECT_EQ(trim_unicode("   "), "");
    EXPECT_EQ(cut_to_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(cut_to_bytes("h\xC3\xA9llo", 2), "h") << "never splits a character";
    EXPECT_EQ(cut_to_bytes("abc", 10), "abc");
}

TEST(PathText, UtfEightPathsAreTheirOwnTextAndEveryPathRoundTrips) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"/home/a/Videos/Brivon", "/home/a/Videos/Brivon"},
        {"/home/a/Vid\xC3\xA9os", "/home/a/Vid\xC3\xA9os"},                    // UTF-8 stays
        {"/home/a/Vid\xE9os", "/home/a/Vid\xF4\x8F\xBF\xA9os"},                // Latin-1 byte 0xE9
        {"\xFF", "\xF4\x8F\xBF\xBF"},                                          // the last of the range
        {"\xC3", "\xF4\x8F\xBF\x83"},                                          // a sequence cut short
        {"\xED\xA0\x80", "\xF4\x8F\xBF\xAD\xF4\x8F\xBE\xA0\xF4\x8F\xBE\x80"},  // a surrogate
        // A real U+10FFA9 in a name is written byte by byte, so it cannot
        // be mistaken for the byte 0xA9.
        {"\xF4\x8F\xBE\xA9", "\xF4\x8F\xBF\xB4\xF4\x8F\xBE\x8F\xF4\x8F\xBE\xBE\xF4\x8F\xBE\xA9"},
        {"\xF4\x8F\xBE\x80", "\xF4\x8F\xBF\xB4\xF4\x8F\xBE\x8F\xF4\x8F\xBE\xBE\xF4\x8F\xBE\x80"},
        // Just below the range: an ordinary private-use character.
        {"\xF4\x8F\xBD\xBF", "\xF4\x8F\xBD\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_text(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(path_bytes(c.text), c.bytes) << c.bytes;
        EXPECT_EQ(utf8_repaired(path_text(c.bytes)), path_text(c.bytes)) << "the text is UTF-8";
    }
    // Every byte string of a few random bytes comes back as it was.
    std::mt19937 random(17);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(1 + random() % 6, '\0');
        for (auto& b : bytes) b = static_cast<char>(random() % 256);
        const auto text = path_text(bytes);
        ASSERT_EQ(utf8_repaired(text), text);
        ASSERT_EQ(path_bytes(text), bytes);
    }
}

TEST(Base64, KnownVectorsAndRoundTrip) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
    };
    for (const auto& [plain, encoded] : vectors) {
        const std::string text(plain);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        EXPECT_EQ(base64_encode(bytes), encoded);
        const auto back = base64_decode(encoded);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), text);
    }
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(1000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(base64_decode(base64_encode(bytes)).value(), bytes);
}

TEST(PlainExcerpt, OutsideTextIsMadeShortAndPlain) {
    const struct {
        std::string text;
        std::size_t max;
        std::string excerpt;
    } cases[] = {
        {"Too large.", 20, "Too large."},
        {"  one\n\ttwo\r\n  three ", 20, "one two three"},
        {"evil\xE2\x80\xAE"
         "txt.exe",
         20, "evil txt.exe"},                         // a direction override
        {"zero\xE2\x80\x8Bwidth", 20, "zero width"},  // a zero-width space
        {"bad \xff byte", 20, "bad \xEF\xBF\xBD byte"},
        {"abcdefghij", 5, "abcde\xE2\x80\xA6"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},  // cut at a character
        {"abcd efgh", 5, "abcd\xE2\x80\xA6"},
        {"\n\t ", 20, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_excerpt(c.text, c.max), c.excerpt) << c.text;
}

TEST(Base64, DecodingIsStrict) {
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zh==", "Zm9v\n", "Zm-v", "=Zm9", "Zg==Zm9v"}) {
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace brivon
