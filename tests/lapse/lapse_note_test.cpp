#include "lapse/lapse_note.hpp"

#include <gtest/gtest.h>

namespace brivon::lapse {
namespace {

TEST(LapseNote, WritesCompactJsonInItsKeyOrder) {
    EXPECT_EQ(serialize_lapse_note({"1.mp4\n2.mp4", 12, 4096}),
              R"({"takes":"1.mp4\n2.mp4","seconds":12,"bytes":4096})");
    EXPECT_EQ(parse_lapse_note(serialize_lapse_note({"a", 0, 1})), (LapseNote{"a", 0, 1}));
}

TEST(LapseNote, ReadsTolerantlyButNeedsEveryKey) {
    const struct {
        const char* text;
        std::optional<LapseNote> expected;
    } cases[] = {
        {R"({"bytes":5,"seconds":2,"takes":"x.mp4"})", LapseNote{"x.mp4", 2, 5}},
        {R"({"takes":"","seconds":0,"bytes":0,"other":[1]})", LapseNote{"", 0, 0}},
        {R"({"takes":"x","seconds":2})", std::nullopt},
        {R"({"takes":"x","bytes":2})", std::nullopt},
        {R"({"seconds":2,"bytes":2})", std::nullopt},
        {R"({"takes":null,"seconds":2,"bytes":2})", std::nullopt},
        {R"({"takes":"x","seconds":-1,"bytes":2})", std::nullopt},
        {R"({"takes":"x","seconds":1.5,"bytes":2})", std::nullopt},
        {R"({"takes":"x","seconds":2,"bytes":"2"})", std::nullopt},
        {R"(["takes","seconds","bytes"])", std::nullopt},
        {R"({"takes":"x","seconds":2,"bytes":2)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_lapse_note(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace brivon::lapse
