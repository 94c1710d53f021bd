#include "core/args.hpp"

#include <gtest/gtest.h>

namespace brivon {
namespace {

struct NumberCase {
    const char* json;
    bool uint32_ok;
    bool uint64_ok;
    bool int64_ok;
};

TEST(Args, NumbersAreDecodedStrictly) {
    const NumberCase cases[] = {
        {"0", true, true, true},
        {"4294967295", true, true, true},
        {"4294967296", false, true, true},
        {"-1", false, false, true},
        {"1.5", false, false, false},
        {"1.0", false, false, false},
        {"1e3", false, false, false},
        {"9223372036854775807", false, true, true},
        {"9223372036854775808", false, true, false},
        {"18446744073709551615", false, true, false},
        {"18446744073709551616", false, false, false},
        {"-9223372036854775808", false, false, true},
        {"\"5\"", false, false, false},
        {"true", false, false, false},
        {"null", false, false, false},
    };
    for (const auto& c : cases) {
        const Json value = Json::parse(c.json);
        EXPECT_EQ(json_as_uint32(value).has_value(), c.uint32_ok) << c.json;
        EXPECT_EQ(json_as_uint64(value).has_value(), c.uint64_ok) << c.json;
        EXPECT_EQ(json_as_int64(value).has_value(), c.int64_ok) << c.json;
    }
}

TEST(Args, RequiredAndOptionalKeys) {
    const Json args = Json::parse(R"({"s": "x", "b": false, "n": null, "extra": [1]})");
    EXPECT_EQ(arg_string(args, "s").value(), "x");
    EXPECT_EQ(arg_bool(args, "b").value(), false);
    EXPECT_FALSE(arg_string(args, "missing").has_value());
    EXPECT_EQ(arg_string(args, "missing").error().key, "missing");
    EXPECT_FALSE(arg_bool(args, "s").has_value());
    EXPECT_FALSE(arg_string(args, "n").has_value()) << "null is not a string";
    // "or null": absent and null both give nothing; a wrong type still fails.
    EXPECT_EQ(arg_string_or_null(args, "missing").value(), std::nullopt);
    EXPECT_EQ(arg_string_or_null(args, "n").value(), std::nullopt);
    EXPECT_EQ(arg_string_or_null(args, "s").value(), std::optional<std::string>("x"));
    EXPECT_FALSE(arg_string_or_null(args, "b").has_value());
    EXPECT_FALSE(arg_int64_or_null(args, "s").has_value());
    // Not an object at all: every required key is missing.
    EXPECT_FALSE(arg_string(Json::array(), "s").has_value());
}

}  // namespace
}  // namespace brivon
