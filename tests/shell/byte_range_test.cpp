#include "shell/byte_range.hpp"

#include <gtest/gtest.h>

namespace brivon::shell {
namespace {

using Kind = ByteRangeAnswer::Kind;

struct Case {
    std::optional<std::string_view> header;
    std::uint64_t size;
    ByteRangeAnswer expected;
};

TEST(ByteRangeTest, ResolvesEachHeaderAgainstTheFileSize) {
    const ByteRangeAnswer whole{};
    const ByteRangeAnswer none{Kind::Unsatisfiable, 0, 0};
    const Case cases[] = {
        {std::nullopt, 1000, whole},
        {"bytes=0-99", 1000, {Kind::Partial, 0, 99}},
        {"bytes=100-199", 1000, {Kind::Partial, 100, 199}},
        {"bytes=900-", 1000, {Kind::Partial, 900, 999}},
        {"bytes=0-", 1000, {Kind::Partial, 0, 999}},
        {"bytes=500-5000", 1000, {Kind::Partial, 500, 999}},  // the end is clamped
        {"bytes=-100", 1000, {Kind::Partial, 900, 999}},      // the last 100 bytes
        {"bytes=-5000", 1000, {Kind::Partial, 0, 999}},
        {"Bytes = 5-9 ", 1000, {Kind::Partial, 5, 9}},
        {"bytes=999-999", 1000, {Kind::Partial, 999, 999}},
        {"bytes=1000-", 1000, none},  // starts past the end
        {"bytes=1000-2000", 1000, none},
        {"bytes=99999999999999999999999-", 1000, none},
        {"bytes=-0", 1000, none},
        {"bytes=0-", 0, none},
        {"bytes=-10", 0, none},
        {"bytes=5-1", 1000, whole},      // invalid: ignored
        {"bytes=0-1,5-6", 1000, whole},  // several ranges: the whole file
        {"items=0-5", 1000, whole},
        {"bytes=a-5", 1000, whole},
        {"bytes=5", 1000, whole},
        {"bytes=-", 1000, whole},
        {"", 1000, whole},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_byte_range(c.header, c.size), c.expected) << (c.header ? *c.header : "(none)");
    }
}

TEST(ByteRangeTest, LengthCountsBothEnds) {
    EXPECT_EQ((ByteRangeAnswer{Kind::Partial, 100, 199}).length(), 100u);
    EXPECT_EQ((ByteRangeAnswer{Kind::Partial, 7, 7}).length(), 1u);
}

}  // namespace
}  // namespace brivon::shell
