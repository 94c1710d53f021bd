#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/base64.hpp"
#include "core/text.hpp"

namespace brivon {
namespace {

TEST(Text, RepairTrimAndCut) {
    EXPECT_EQ(utf8_repaired("ok \xC3\xA9"), "ok \xC3\xA9");
    EXPECT_EQ(utf8_repaired("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_repaired("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "overlong form";
    EXPECT_EQ(utf8_repaired("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "surrogate";
    EXPECT_EQ(latin1_to_utf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(trim_unicode(" \t\xC2\xA0 Krita \xE3\x80\x80\n"), "Krita");
    EXPECT_EQ(trim_unicode("   "), "");
    EXPECT_EQ(cut_to_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(cut_to_bytes("h\xC3\xA9llo", 2), "h") << "never splits a character";
    EXPECT_EQ(cut_to_bytes("abc", 10), "abc");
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

TEST(Base64, DecodingIsStrict) {
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zh==", "Zm9v\n", "Zm-v", "=Zm9", "Zg==Zm9v"}) {
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace brivon
