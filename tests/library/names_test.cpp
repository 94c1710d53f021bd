// The pure naming rules: artwork ids, clip names, the facts record and the
// user-dirs file.

#include <gtest/gtest.h>

#include "library/names.hpp"
#include "library/take_facts.hpp"
#include "platform/linux/user_dirs.hpp"

namespace brivon::library {
namespace {

TEST(ArtworkId, AcceptsOnly36BytesOfHexDigitsAndDashes) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b", true},
        {"0B5E7C1A-2F3D-4E5F-8A9B-0C1D2E3F4A5B", true},
        {"------------------------------------", true},  // dashes may stand anywhere
        {"0b5e7c1a2f3d4e5f8a9b0c1d2e3f4a5b0000", true},
        {"0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5", false},    // 35 bytes
        {"0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b0", false},  // 37 bytes
        {"0b5e7c1g-2f3d-4e5f-8a9b-0c1d2e3f4a5b", false},   // g
        {"../../../../../../../../../../../etc", false},
        {"0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a/b", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_artwork_id(c.text), c.valid) << c.text;
}

TEST(ClipNames, ListingRuleAndPathRule) {
    struct Case {
        std::string name;
        std::optional<std::uint64_t> listed;
        bool path_ok;
    };
    const Case cases[] = {
        {"1718000000000.mp4", 1718000000000, true},
        {"0001.mp4", 1, true},
        {"+5.mp4", 5, false},  // listed, but a path naming it is refused
        {"5.mp4", 5, true},
        {"1234567890123456.mp4", 1234567890123456, true},
        {"12345678901234567.mp4", 12345678901234567, false},  // 17 digits
        {"18446744073709551615.mp4", 18446744073709551615ull, false},
        {"18446744073709551616.mp4", std::nullopt, false},  // beyond 64 bits
        {"timelapse-process.mp4", std::nullopt, false},
        {"upload-1718000000000.mp4", std::nullopt, false},
        {"notes.mp4", std::nullopt, false},
        {"1718000000000.MP4", std::nullopt, false},
        {"1718000000000.json", std::nullopt, false},
        {"1718000000000-process.mp4", std::nullopt, false},
        {".mp4", std::nullopt, false},
        {"+.mp4", std::nullopt, false},
        {"-5.mp4", std::nullopt, false},
        {" 5.mp4", std::nullopt, false},
        {"5.5.mp4", std::nullopt, false},
        {"\xff"
         "5.mp4",
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listed_clip_ms(c.name), c.listed) << c.name;
        EXPECT_EQ(is_clip_name_for_paths(c.name), c.path_ok) << c.name;
    }
    EXPECT_EQ(clip_file_name(1718000000000), "1718000000000.mp4");
    EXPECT_EQ(clip_file_name(0), "0.mp4");
}

TEST(TakeFacts, WrittenCompactInKeyOrder) {
    EXPECT_EQ(serialize_take_facts({12, "app:chatgpt,input:synthetic", true}),
              R"({"seconds":12,"aiUse":"app:chatgpt,input:synthetic","timelapse":true})");
    EXPECT_EQ(serialize_take_facts({0, std::nullopt, false}), R"({"seconds":0,"timelapse":false})");
}

TEST(TakeFacts, ReadTolerantlyButTyped) {
    struct Case {
        std::string text;
        std::optional<TakeFacts> facts;
    };
    const Case cases[] = {
        {R"({"seconds":12,"aiUse":"clear","timelapse":true})", TakeFacts{12, "clear", true}},
        {R"({"timelapse":false,"seconds":3})", TakeFacts{3, std::nullopt, false}},
        {R"({"seconds":3})", TakeFacts{3, std::nullopt, false}},  // timelapse absent: false
        {R"({"seconds":3,"aiUse":null,"other":[1,2]})", TakeFacts{3, std::nullopt, false}},
        {R"({"seconds":18446744073709551615})", TakeFacts{18446744073709551615ull, std::nullopt, false}},
        {R"({"aiUse":"clear"})", std::nullopt},
        {R"({"seconds":-1})", std::nullopt},
        {R"({"seconds":1.5})", std::nullopt},
        {R"({"seconds":"3"})", std::nullopt},
        {R"({"seconds":3,"aiUse":5})", std::nullopt},
        {R"({"seconds":3,"timelapse":"yes"})", std::nullopt},
        {R"({"seconds":3)", std::nullopt},
        {R"([3])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_take_facts(c.text), c.facts) << c.text;
}

TEST(TakeFacts, AiUseIsPassedOnOnlyWithinItsAlphabet) {
    const std::pair<std::string, bool> cases[] = {
        {"clear", true},
        {"app:chatgpt,input:synthetic,path:linear", true},
        {"a_b-c", true},
        {std::string(500, 'a'), true},
        {std::string(501, 'a'), false},
        {"", false},
        {"App:chatgpt", false},  // upper case is outside the alphabet
        {"app chatgpt", false},
        {"app;x", false},
    };
    for (const auto& [value, ok] : cases) {
        EXPECT_EQ(is_passable_ai_use(value), ok) << value;
        EXPECT_EQ(passable_ai_use({1, value, false}).has_value(), ok) << value;
    }
    EXPECT_FALSE(passable_ai_use({1, std::nullopt, false}));
}

TEST(UserDirs, ParsedAsXdgUserDirsWritesThem) {
    const std::filesystem::path home = "/home/ada";
    struct Case {
        std::string text;
        std::optional<std::filesystem::path> videos;
    };
    const Case cases[] = {
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", "/home/ada/Videos"},
        {"# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n  XDG_VIDEOS_DIR=\"/data/films\"\n", "/data/films"},
        {"XDG_VIDEOS_DIR=\"$HOME/My \\\"Films\\\"\"", "/home/ada/My \"Films\""},
        {"XDG_VIDEOS_DIR=\"$HOME/a\"\nXDG_VIDEOS_DIR=\"$HOME/b\"\n", "/home/ada/b"},
        {"XDG_VIDEOS_DIR=\"$HOME\"\n", "/home/ada"},
        {"XDG_VIDEOS_DIR=\"relative/path\"\n", std::nullopt},
        {"XDG_VIDEOS_DIR=\"$HOMEx\"\n", std::nullopt},
        {"XDG_VIDEOS_DIR=\"$HOME/unterminated\n", std::nullopt},
        {"XDG_VIDEOS_DIRECTORY=\"$HOME/x\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parse_user_dirs(c.text, "VIDEOS", home), c.videos) << c.text;
}

}  // namespace
}  // namespace brivon::library
