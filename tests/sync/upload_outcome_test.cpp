#include "sync/upload_outcome.hpp"

#include <gtest/gtest.h>

namespace brivon::sync {
namespace {

constexpr Failure kOffline{"segment-offline", "The website is not running, so this segment is waiting on this PC."};
constexpr Failure kFailure{"segment-failed", "This segment could not be uploaded. The full recording stays on this PC."};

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
        {TransferEnd::Completed, 413, R"({"error":{"message":"Too large."}})", "Too large."},
        {TransferEnd::Completed, 400, R"({"error":{"message":"Bad.","code":7},"extra":1})", "Bad."},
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
        {TransferEnd::Completed, 400, "{\"error\":{\"message\":\"Bad \xff.\"}}", "Bad \xEF\xBF\xBD."},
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
        const auto result = upload_result(UploadOutcome{c.end, c.status, c.body}, kOffline, kFailure);
        if (!c.text) {
            EXPECT_TRUE(result) << c.status << " " << c.body;
        } else {
            ASSERT_FALSE(result) << c.status << " " << c.body;
            EXPECT_EQ(result.error().text, *c.text) << c.status << " " << c.body;
        }
    }
}

}  // namespace
}  // namespace brivon::sync
