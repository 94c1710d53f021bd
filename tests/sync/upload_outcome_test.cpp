#include "sync/upload_outcome.hpp"
#include "sync/uploads.hpp"

#include <gtest/gtest.h>

namespace brivon::sync {
namespace {

constexpr Failure kOffline{"segment-offline", "The website is not running, so this clip is waiting on this computer."};
constexpr Failure kFailure{"segment-failed", "This clip could not be uploaded. It stays on this computer."};

std::string said(const std::string& excerpt) {
    return std::string(kFailure) + " The website said: \u201c" + excerpt + "\u201d.";
}

TEST(UploadOutcome, Table) {
    struct Case {
        TransferEnd end;
        long status;
        std::string body;
        std::optional<std::string> text;  // nothing: success
    };
    const Case cases[] = {
        {TransferEnd::Completed, 200, "", std::nullopt},
        {TransferEnd::Completed, 201, R"({"data":{}})", std::nullopt},
        {TransferEnd::Completed, 299, "", std::nullopt},
        // The web application's message, as a short plain excerpt after the
        // fixed sentence.
        {TransferEnd::Completed, 413, R"({"error":{"message":"Too large."}})", said("Too large")},
        {TransferEnd::Completed, 400, R"({"error":{"message":"Bad.","code":7},"extra":1})", said("Bad")},
        {TransferEnd::Completed, 400, R"({"error":{"message":"Line one\nline\t two\u202e.  "}})",
         said("Line one line two")},
        {TransferEnd::Completed, 400, R"({"error":{"message":")" + std::string(900'000, 'x') + R"("}})",
         said(std::string(120, 'x') + "\u2026")},
        {TransferEnd::Completed, 500, "<html><body>Internal error</body></html>", std::string(kFailure)},
        {TransferEnd::Completed, 404, R"({"error":{}})", std::string(kFailure)},
        {TransferEnd::Completed, 404, R"({"error":"flat text"})", std::string(kFailure)},
        {TransferEnd::Completed, 404, R"({"message":"not in the envelope"})", std::string(kFailure)},
        {TransferEnd::Completed, 400, R"({"error":{"message":"  "}})", std::string(kFailure)},
        {TransferEnd::Completed, 400, R"({"error":{"message":42}})", std::string(kFailure)},
        {TransferEnd::Completed, 400, "", std::string(kFailure)},
        // A redirect is not followed and is no success.
        {TransferEnd::Completed, 302, "", std::string(kFailure)},
        {TransferEnd::Completed, 100, "", std::string(kFailure)},
        // A failure status whose message is not valid UTF-8 still shows, repaired.
        {TransferEnd::Completed, 400, "{\"error\":{\"message\":\"Bad \xff.\"}}", said("Bad \xEF\xBF\xBD")},
        // A reply nested deeper than any reply of the web application is no
        // failure reply, however well its message reads.
        {TransferEnd::Completed, 400,
         R"({"error":{"message":"Deep.","x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}",
         std::string(kFailure)},
        {TransferEnd::TimedOut, 0, "", std::string(kUploadTimedOutText)},
        {TransferEnd::Unreachable, 0, "", std::string(kOffline)},
        {TransferEnd::Failed, 0, R"({"error":{"message":"ignored"}})", std::string(kFailure)},
    };
    for (const auto& c : cases) {
        const auto result = upload_result(UploadOutcome{c.end, c.status, c.body, true, true}, kOffline, kFailure);
        if (!c.text) {
            EXPECT_TRUE(result) << c.status << " " << c.body;
        } else {
            ASSERT_FALSE(result) << c.status << " " << c.body;
            EXPECT_EQ(result.error().text, *c.text) << c.status << " " << c.body;
        }
    }
}

// A 2xx reply counts only for a request that went out whole and a reply
// that confirms it.
TEST(UploadOutcome, SuccessNeedsTheWholeBodySentAndAConfirmingReply) {
    EXPECT_TRUE(upload_result(UploadOutcome{TransferEnd::Completed, 201, "", true, true}, kOffline, kFailure));
    for (const auto& [sent, confirmed] : {std::pair{false, true}, std::pair{true, false}, std::pair{false, false}}) {
        const auto result = upload_result(UploadOutcome{TransferEnd::Completed, 200, R"({"ok":null})", sent, confirmed},
                                          kOffline, kFailure);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, kFailure);
    }
}

TEST(UploadOutcome, ARepliesConfirmsAsTheWebApplicationsDoes) {
    EXPECT_TRUE(reply_confirms(R"({"data":{"segmentId":"s1","source":"segment-s1.mp4"}})", "s1"));
    EXPECT_TRUE(reply_confirms(R"({"data":{"minutes":3}})"));
    for (const char* reply : {R"({"ok":null})", R"({"data":{"segmentId":"s2"}})", R"({"data":{}})", R"({"data":"s1"})",
                              R"({"data":{"segmentId":1}})", "", "<html>", R"([{"data":{"segmentId":"s1"}}])"}) {
        EXPECT_FALSE(reply_confirms(reply, "s1")) << reply;
    }
    EXPECT_FALSE(reply_confirms(R"({"ok":null})"));
}

}  // namespace
}  // namespace brivon::sync
