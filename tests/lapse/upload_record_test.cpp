#include "lapse/upload_record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivon::lapse {
namespace {

const std::string kA(64, 'a');
const std::string kB = std::string(63, '0') + "f";

TEST(UploadRecord, WritesCompactJsonInItsKeyOrder) {
    const UploadRecord record{kA, 19'000'000, kB, 1'900'000};
    EXPECT_EQ(serialize_upload_record(record),
              R"({"captureHash":")" + kA + R"(","bytes":19000000,"uploadHash":")" + kB + R"(","uploadBytes":1900000})");
    EXPECT_EQ(parse_upload_record(serialize_upload_record(record)), record);
}

TEST(UploadRecord, ReadsOnlyWhatNamesTwoDigestsAndTwoSizes) {
    const auto text = [](const std::string& capture, const std::string& bytes, const std::string& upload,
                         const std::string& upload_bytes) {
        return R"({"captureHash":)" + capture + R"(,"bytes":)" + bytes + R"(,"uploadHash":)" + upload +
               R"(,"uploadBytes":)" + upload_bytes + "}";
    };
    const std::string a = '"' + kA + '"';
    const std::string b = '"' + kB + '"';
    const struct {
        const char* what;
        std::string text;
        bool read;
    } cases[] = {
        {"the written form", text(a, "5", b, "7"), true},
        {"keys in another order, others beside them",
         R"({"uploadBytes":7,"x":[1],"uploadHash":)" + b + R"(,"bytes":5,"captureHash":)" + a + "}", true},
        {"upper-case digits", text('"' + std::string(64, 'A') + '"', "5", b, "7"), false},
        {"63 digits", text('"' + std::string(63, 'a') + '"', "5", b, "7"), false},
        {"not hexadecimal", text(a, "5", '"' + std::string(64, 'g') + '"', "7"), false},
        {"a size of 0", text(a, "0", b, "7"), false},
        {"a negative size", text(a, "5", b, "-7"), false},
        {"a fractional size", text(a, "5.5", b, "7"), false},
        {"a size as text", text(a, "5", b, "\"7\""), false},
        {"a hash as a number", text("1", "5", b, "7"), false},
        {"no upload size", R"({"captureHash":)" + a + R"(,"bytes":5,"uploadHash":)" + b + "}", false},
        {"nested too deep",
         R"({"captureHash":)" + a + R"(,"bytes":5,"uploadHash":)" + b + R"(,"uploadBytes":7,"x":[[1]]})", false},
        {"cut short", text(a, "5", b, "7").substr(0, 40), false},
        {"an array", "[" + a + "]", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_upload_record(c.text).has_value(), c.read) << c.what;
}

}  // namespace
}  // namespace brivon::lapse
