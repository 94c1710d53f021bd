#include "core/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivon {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

TEST(OutsideJson, NestingIsBoundedAtEveryDepth) {
    const struct {
        std::string text;
        bool read;
    } cases[] = {
        {"1", true},
        {"\"text\"", true},
        {"{}", true},
        {nested_arrays(kMaxJsonDepth), true},
        {nested_objects(kMaxJsonDepth), true},
        {nested_arrays(kMaxJsonDepth + 1), false},
        {nested_objects(kMaxJsonDepth + 1), false},
        // Deep inside an otherwise ordinary record, and deep enough that
        // copying or writing the value would overflow the stack.
        {"{\"seconds\":1,\"x\":" + nested_arrays(100'000) + "}", false},
        {"{\"seconds\":1,\"x\":" + nested_objects(100'000) + "}", false},
        // Unclosed: not JSON, and no stack is spent on it either.
        {std::string(1'000'000, '['), false},
        {"{\"a\":1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const Json value = parse_outside_json(c.text);
        EXPECT_EQ(!value.is_discarded(), c.read) << c.text.substr(0, 80) << " (" << c.text.size() << " bytes)";
    }
}

TEST(OutsideJson, AValueReadInFullIsTheWholeText) {
    // Nothing is left out of a value that is read: the limit refuses the
    // text, it never trims it.
    const std::string text = R"({"a":[1,{"b":[2,3]}],"c":"d"})";
    EXPECT_EQ(parse_outside_json(text), Json::parse(text));
    // An object in a list in an object, holding one more list: four levels.
    EXPECT_TRUE(parse_outside_json(text, 3).is_discarded());
    EXPECT_EQ(parse_outside_json(text, 4), Json::parse(text));
    EXPECT_TRUE(parse_outside_json("[]", 0).is_discarded());
    EXPECT_EQ(parse_outside_json("7", 0), Json(7));
}

}  // namespace
}  // namespace brivon
