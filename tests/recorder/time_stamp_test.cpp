// A stop with time-stamps on: it answers while the authority holds its
// reply, the clip shows its time-stamp as still to come, and the token
// arrives at the next start, checked by brivon --verify and openssl. Real
// windows, the real encoder, the stand-in authority.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/backend.hpp"
#include "library/layout.hpp"
#include "support/dev_server.hpp"
#include "support/dispatch.hpp"
#include "support/process.hpp"
#include "support/recorded_events.hpp"
#include "support/recording_args.hpp"
#include "support/temp_home.hpp"
#include "support/test_windows.hpp"
#include "support/x_server.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TimeStampTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::shared_x_server(); }

    void SetUp() override { authority_ = {server_.tsa_url(), testing::read_file(server_.tsa_ca_file())}; }

    std::unique_ptr<Backend> start_backend() {
        return std::make_unique<Backend>(events_, updates::embedded_settings(),
                                         std::string(sync::configured_web_origin()), authority_);
    }

    Json verify(const fs::path& clip, int expected_exit) {
        auto env = home_.env();
        env["BRIVON_TEST_TSA_CA_FILE"] = server_.tsa_ca_file();
        const auto out = testing::run(
            {std::string(BRIVON_BINARY_DIR) + "/src/brivon-feedtest-current", "--verify", "--json", clip.string()}, "",
            env);
        EXPECT_EQ(out.exit_code, expected_exit) << out.out << out.err;
        return parse_outside_json(out.out);
    }

    testing::DevServer server_;
    testing::TempHome home_;
    testing::RecordedEvents events_;
    timestamps::AuthoritySettings authority_;
};

TEST_F(TimeStampTest, AStopAnswersWhileTheAuthorityHoldsItsReplyAndTheStampComesAtTheNextStart) {
    auto backend = start_backend();
    const auto call = [&](Backend& b, std::string_view name, const Json& args) {
        return testing::call_command(b.dispatcher(), name, args);
    };
    const auto status = call(*backend, "set_time_stamps", {{"on", true}});
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ((*status)["authority"], "127.0.0.1");
    EXPECT_EQ((*status)["on"], true);
    EXPECT_EQ((*status)["waiting"], 0);

    // The authority reads the first request and never answers it.
    server_.script({{"service", "tsa"}, {"path", "/"}, {"behaviour", "hold"}});
    auto window = testing::open_test_window({"--size", "320x240", "--animate"});
    const auto started = call(*backend, "start_recording", testing::start_recording_args(window.id));
    ASSERT_TRUE(started) << started.error().text;
    const fs::path clip = started->get<std::string>();
    std::this_thread::sleep_for(600ms);
    // Answered though the authority holds the request the stop caused.
    const auto stopped = call(*backend, "stop_recording", {{"seconds", 1}});
    ASSERT_TRUE(stopped) << stopped.error().text;
    const fs::path seals = library::seal_path(clip)->parent_path();
    const std::string name = clip.filename().string();
    EXPECT_TRUE(fs::exists(seals / (name + ".statement.json")));
    EXPECT_TRUE(fs::exists(seals / (name + ".tsq")));
    EXPECT_TRUE(fs::exists(seals / (name + ".statement.tsq")));
    EXPECT_FALSE(fs::exists(seals / (name + ".tsr")));

    // Its absence is shown, and is not a failure.
    const Json waiting = verify(clip, 0);
    EXPECT_EQ(waiting["statement"]["verdict"], "ok");
    EXPECT_EQ(waiting["statement"]["application"], "brivon-test-window");
    EXPECT_EQ(waiting["timeStamps"]["clip"]["verdict"], "waiting");
    // The program ends with the request unanswered; the next start, with
    // the authority answering again, sends it anew.
    backend.reset();
    ASSERT_EQ(server_.call("POST", "/__test/release", nlohmann::json::object()).status, 200);

    auto next = start_backend();
    const auto again = call(*next, "set_time_stamps", {{"on", true}});
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ((*again)["waiting"], 2) << "the clip's and the statement's";
    next->time_stamper().wait_idle();
    const Json stamped = verify(clip, 0);
    EXPECT_EQ(stamped["timeStamps"]["clip"]["verdict"], "ok") << stamped;
    EXPECT_EQ(stamped["timeStamps"]["statement"]["verdict"], "ok") << stamped;
    const auto openssl = testing::run({"/usr/bin/openssl", "ts", "-verify", "-data", clip.string(), "-in",
                                       (seals / (name + ".tsr")).string(), "-CAfile", server_.tsa_ca_file()});
    EXPECT_NE(openssl.out.find("Verification: OK"), std::string::npos) << openssl.out << openssl.err;

    // Turned off, nothing is asked of the authority any more.
    EXPECT_EQ((*call(*next, "set_time_stamps", {{"on", false}}))["on"], false);
}

}  // namespace
}  // namespace brivon
