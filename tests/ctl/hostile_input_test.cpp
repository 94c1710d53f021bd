// Input a hostile or unlucky person could hand the backend, driven through
// the real brivonctl: lines nested or long beyond any request, records on
// disk that no version of this program wrote, path texts of any length and
// an MP4 file that claims more samples than there are bytes on the disk.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sstream>

#include "core/base64.hpp"
#include "ctl/request.hpp"
#include "ctl/session.hpp"
#include "library/layout.hpp"
#include "library/takes.hpp"
#include "seal/sealing.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"

namespace brivon::ctl {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

const std::string kBrivonCtl = std::string(BRIVON_BINARY_DIR) + "/src/brivonctl";
const std::string kArtwork = "3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e";

// The line of the report: a request whose arguments nest 100,000 arrays.
std::string deep_request_line() {
    return R"({"id":1,"cmd":"x","args":{"a":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The largest resident size of any child this test process has waited for,
// in bytes. Each test runs in a process of its own, so only the brivonctl
// started by that test counts.
std::uint64_t children_peak_bytes() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

std::string refused(const Failure& failure) {
    Json answer = Json::object();
    answer["id"] = nullptr;
    answer["error"] = failure.text;
    answer["code"] = failure.code;
    return to_compact_text(answer);
}

class HostileInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_.set_user_dirs(home_.home() / "Videos", std::nullopt);
        folder_ = home_.home() / "Videos" / "Brivon" / kArtwork;
        fs::create_directories(folder_);
    }

    testing::Finished ctl(const std::string& input) {
        return testing::run({kBrivonCtl}, input, home_.env(), std::chrono::seconds(120));
    }

    TempHome home_;
    fs::path folder_;
};

TEST_F(HostileInputTest, DeepRequestLineIsRefusedAndTheSessionGoesOn) {
    const auto result = ctl(deep_request_line() + "\n" + R"({"id":2,"cmd":"current_recording","args":{}})" + "\n");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{refused(kNotARequestText), R"({"id":2,"ok":null})"}));
}

TEST_F(HostileInputTest, OverlongLineIsRefusedWithoutBeingKept) {
    // A request just at the limit is still read; one byte more is not, and
    // a line of 64 MiB is never held (it took 5 GB while it was), so the
    // bound below holds with room for a sanitizer build's own overhead.
    const std::string head = R"({"id":3,"cmd":"current_recording","args":{"pad":")";
    const std::string tail = R"("}})";
    const std::string at_limit = head + std::string(kMaxRequestLineBytes - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(at_limit.size(), kMaxRequestLineBytes);
    const std::string over_limit = head + std::string(kMaxRequestLineBytes - head.size() - tail.size() + 1, 'x') + tail;
    testing::write_file(home_.home() / "lines", at_limit + "\n" + over_limit + "\n");
    // The 64 MiB line is made on the way, so that this process stays small:
    // a child forked from it starts out with its memory.
    const auto result = testing::run(
        {"/bin/sh", "-c", R"({ cat "$1"; head -c 67108864 /dev/zero | tr '\000' '['; printf '\n%s\n' "$2"; } | "$3")",
         "sh", (home_.home() / "lines").string(), R"({"id":4,"cmd":"current_recording"})", kBrivonCtl},
        {}, home_.env(), std::chrono::seconds(120));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{R"({"id":3,"ok":null})", refused(kRequestTooLongText),
                                                              refused(kRequestTooLongText), R"({"id":4,"ok":null})"}));
    EXPECT_LT(children_peak_bytes(), 256u << 20);
}

TEST_F(HostileInputTest, DeepOrHugeRecordsBesideAClipLeaveTheListingAnswering) {
    const fs::path clip = folder_ / "1718000000000.mp4";
    write_file(clip, testing::mp4_like("clip"));
    const fs::path facts = folder_ / "1718000000000.json";
    const fs::path seal = *library::seal_path(clip);
    write_file(facts, R"({"seconds":1,"aiUse":"clear"})");
    testing::RecordedEvents events;
    ASSERT_TRUE(seal::write_seal(clip, 1, events));
    const std::string genuine_seal = testing::read_file(seal);
    const std::string genuine_facts = testing::read_file(facts);

    const std::string deep = R"({"seconds":1,"x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    // The genuine records, grown past any size this program writes by white
    // space that leaves their JSON as it was.
    const std::string padding(1 << 20, ' ');
    const std::string entry_head =
        R"({"artworkId":")" + kArtwork + R"(","path":")" + clip.string() + R"(","recordedAt":1718000000000,)";
    const struct {
        const char* what;
        std::string facts;
        std::string seal;
        std::string entry_rest;
    } cases[] = {
        {"genuine", genuine_facts, genuine_seal,
         R"("seconds":1,"sealed":true,"integrity":"ok","aiUse":"clear","recovered":false})"},
        {"deep facts", deep, genuine_seal,
         R"("seconds":null,"sealed":true,"integrity":"ok","aiUse":null,"recovered":false})"},
        {"deep seal", genuine_facts, deep,
         R"("seconds":1,"sealed":true,"integrity":"changed","aiUse":"clear","recovered":false})"},
        {"huge facts", genuine_facts + padding, genuine_seal,
         R"("seconds":null,"sealed":true,"integrity":"ok","aiUse":null,"recovered":false})"},
        {"huge seal", genuine_facts, genuine_seal + padding,
         R"("seconds":1,"sealed":true,"integrity":"changed","aiUse":"clear","recovered":false})"},
    };
    for (const auto& c : cases) {
        write_file(facts, c.facts);
        write_file(seal, c.seal);
        const auto result = ctl(R"({"id":1,"cmd":"list_takes","args":{}})"
                                "\n");
        ASSERT_EQ(result.exit_code, 0) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, R"({"id":1,"ok":[)" + entry_head + c.entry_rest + "]}\n") << c.what;
    }
}

TEST_F(HostileInputTest, PathTextsLongerThanAnySystemPathAreRefusedUnread) {
    const fs::path clip = folder_ / "1718000000000.mp4";
    write_file(clip, "clip");
    // The same clip, named through a chain of "./" too long for the system
    // to take: refused as it stands, never walked part by part. Through the
    // dispatcher, which has no line limit, at 8 MiB too.
    std::string chained = folder_.string();
    while (chained.size() < PATH_MAX) chained += "/.";
    chained += "/1718000000000.mp4";
    for (const char* command : {"remove_take", "open_take", "reveal_recording", "prepare_segment_file"}) {
        Json request = {{"id", 1}, {"cmd", command}, {"args", {{"path", chained}}}};
        const auto result = ctl(to_compact_text(request) + "\n");
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const Json answer = Json::parse(result.out);
        EXPECT_TRUE(answer.contains("error")) << command << ": " << result.out;
    }
    EXPECT_TRUE(fs::exists(clip));
    std::string huge = folder_.string();
    huge.reserve(8 << 20);
    while (huge.size() < (8u << 20)) huge += "/.";
    huge += "/1718000000000.mp4";
    const auto removed = library::remove_take(huge, [] { return std::optional<fs::path>(); });
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().text, "That segment could not be removed.");
    EXPECT_TRUE(fs::exists(clip));
}

// 181 bytes whose fragment run claims 83,886,080 samples: FFmpeg's MP4
// reader sized a table of 2 GB from that claim.
constexpr std::string_view kClaimingMp4 =
    "AAAB6XRyYWsAAABcdGtoZAAAAP///wMAAAAAAAAAAAEAAAAAAAAAAAAAAAAAAPQCFAAAaWgBAQAAAAAAFHRmZHQBAAAAAAAAAAAAEAAA/wACBQAA"
    "/2l0ZUbW9AIUAABpbXZleAAAACB0cmV4AAAAAAAAAAEAAAABAAAAAAAAAGB0cmFmAAAAJHRmaGQAAAA5AAAAAQAAAAAAAAhdAAAIAAAAAAAAABAAAA"
    "AAIHRydW4A/wACBQ==";

TEST_F(HostileInputTest, ClipClaimingMillionsOfSamplesFailsCleanlyWithBoundedMemory) {
    const auto bytes = base64_decode(kClaimingMp4);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 181u);
    const std::string content(bytes->begin(), bytes->end());
    const fs::path clip = folder_ / "1718000000000.mp4";
    write_file(clip, content);
    const Json request = {{"id", 1}, {"cmd", "prepare_segment_file"}, {"args", {{"path", clip.string()}}}};
    const auto result = ctl(to_compact_text(request) + "\n");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(
        result.out,
        R"({"id":1,"error":"This recording did not finish saving and cannot be synced. Its file stays on this computer.",)"
        R"("code":"not-saved"})"
        "\n");
    EXPECT_LT(children_peak_bytes(), 256u << 20);
    EXPECT_EQ(testing::read_file(clip), content);
}

// The line reader and the request decoder on their own.
TEST(RequestLine, LinesAreReadWithABoundAndDecodedStrictly) {
    std::istringstream in("short\n" + std::string(20, 'x') + "\nexactly-16-bytes\nlast without feed");
    std::string line;
    EXPECT_EQ(read_bounded_line(in, line, 16), LineRead::Line);
    EXPECT_EQ(line, "short");
    EXPECT_EQ(read_bounded_line(in, line, 16), LineRead::TooLong);
    EXPECT_EQ(line, "");
    EXPECT_EQ(read_bounded_line(in, line, 16), LineRead::Line);
    EXPECT_EQ(line, "exactly-16-bytes");
    EXPECT_EQ(read_bounded_line(in, line, 16), LineRead::TooLong);
    EXPECT_EQ(read_bounded_line(in, line, 16), LineRead::End);

    const std::string nested_63 = std::string(62, '[') + std::string(62, ']');
    const struct {
        std::string line;
        bool request;
    } cases[] = {
        {R"({"id":1,"cmd":"list_takes"})", true},
        {R"({"id":"a","cmd":"list_takes","args":{},"window":"chooser"})", true},
        {R"({"id":1,"cmd":"x","args":{"a":)" + nested_63 + "}}", true},
        {R"({"id":1,"cmd":"x","args":{"a":[)" + nested_63 + "]}}", false},
        {R"({"id":1.5,"cmd":"list_takes"})", false},
        {R"({"id":1,"cmd":"list_takes","args":[]})", false},
        {R"({"id":1,"cmd":"list_takes","window":"other"})", false},
        {R"([{"id":1,"cmd":"list_takes"}])", false},
        {deep_request_line(), false},
    };
    for (const auto& c : cases) {
        const auto request = decode_request(c.line);
        EXPECT_EQ(request.has_value(), c.request) << c.line.substr(0, 120);
    }
    const auto request =
        decode_request(R"({"id":"a","cmd":"list_takes","args":{"artworkId":null},"window":"chooser"})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, Json("a"));
    EXPECT_EQ(request->cmd, "list_takes");
    EXPECT_EQ(request->window, "chooser");
    EXPECT_EQ(request->args(), Json({{"artworkId", nullptr}}));
    EXPECT_EQ(decode_request(R"({"id":1,"cmd":"x"})")->args(), Json::object());
}

}  // namespace
}  // namespace brivon::ctl
