// The real program updates itself: brivonctl, built against a test feed,
// runs from a copy in a temporary folder, finds a newer release on a real
// HTTPS feed, downloads it with progress, verifies its minisign signature,
// checks that it runs, puts it in its own place and starts again as the new
// version, in the same process and on the same input. A bad package leaves
// it running as it was, on a disk left as it was; a stalled download holds
// neither a recording nor the end of the program, and what it leaves behind
// goes at the next start.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <signal.h>

#include <thread>

#include "core/json.hpp"
#include "support/process.hpp"
#include "support/recording_args.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/test_windows.hpp"
#include "support/update_feed.hpp"
#include "support/x_server.hpp"

namespace brivon::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

const fs::path kCurrent = fs::path(BRIVON_BINARY_DIR) / "src" / "brivonctl-feedtest-current";
const fs::path kNext = fs::path(BRIVON_BINARY_DIR) / "src" / "brivonctl-feedtest-next";

class ProgramUpdateTest : public ::testing::Test {
protected:
    ProgramUpdateTest() : key_(keys_.path()), program_(install_folder_.path() / "brivonctl") {
        fs::copy_file(kCurrent, program_);
        installed_bytes_ = read_file(program_);
        // The release, signed for its version.
        write_file(feed_.root() / "brivonctl-0.2.0", read_file(kNext));
        signature_ = key_.sign(feed_.root() / "brivonctl-0.2.0", "timestamp:1765600000\tfile:brivonctl\tversion:0.2.0");
    }

    void start() {
        testing::Env env = home_.env();
        for (const auto& [name, value] : testing::feed_environment(feed_, key_.setting())) env[name] = value;
        program_run_ = std::make_unique<testing::Child>(std::vector<std::string>{program_.string()}, env);
    }

    void send(int id, const std::string& command, const std::string& window = "main") {
        Json request = Json::object();
        request["id"] = id;
        request["cmd"] = command;
        request["args"] = Json::object();
        request["window"] = window;
        program_run_->write(request.dump() + "\n");
    }

    // The next answer, to whichever request; the events before it are kept
    // in events_. Null when none came in time.
    Json next_answer(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto line = program_run_->read_line(deadline - std::chrono::steady_clock::now() > 1s ? 1s : 100ms);
            if (!line) continue;
            Json parsed = Json::parse(*line);
            if (parsed.contains("event")) {
                events_.push_back(parsed);
                continue;
            }
            return parsed;
        }
        return nullptr;
    }

    // The answer to id; answers to others are dropped.
    Json answer(int id, std::chrono::milliseconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
            const Json got = next_answer(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
            if (got.is_null() || got["id"] == id) return got;
        }
        return nullptr;
    }

    // Waits for the first event.
    bool first_event(std::chrono::milliseconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (events_.empty() && std::chrono::steady_clock::now() < deadline) {
            const auto line = program_run_->read_line(1s);
            if (!line) continue;
            Json parsed = Json::parse(*line);
            if (parsed.contains("event")) events_.push_back(parsed);
        }
        return !events_.empty();
    }

    testing::UpdateFeed feed_;
    testing::TempDir keys_;
    testing::SigningKey key_;
    testing::TempDir install_folder_;
    testing::TempHome home_;
    fs::path program_;
    std::string installed_bytes_;
    std::string signature_;
    std::unique_ptr<testing::Child> program_run_;
    std::vector<Json> events_;
};

TEST_F(ProgramUpdateTest, TheProgramInstallsTheSignedReleaseAndStartsAgainAsIt) {
    feed_.publish(testing::manifest("0.2.0", feed_.url("chunked/brivonctl-0.2.0"), signature_));
    start();
    const pid_t pid = program_run_->pid();

    send(1, "check_recorder_update");
    EXPECT_EQ(
        answer(1).dump(),
        R"({"id":1,"ok":{"currentVersion":"0.1.0","configured":true,"update":{"version":"0.2.0","notes":"Smoother brushes."}}})");

    send(2, "install_recorder_update");
    // No answer comes: the program starts again. Checks are sent until the
    // new program answers one. The old one answers them as itself while it
    // downloads, refuses them while it installs, and loses those it read
    // ahead when it starts again, so a check that goes unanswered for a
    // while is sent anew; an answer is taken whenever it comes, however
    // slowly a loaded machine gives it.
    Json answered;
    int id = 3;
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (std::chrono::steady_clock::now() < deadline) {
        send(id++, "check_recorder_update");
        for (Json got = next_answer(2s); !got.is_null(); got = next_answer(2s)) {
            if (got.contains("error")) {
                EXPECT_EQ(got["error"], "Wait for the update to finish.");
            }
            if (got.contains("ok") && got["ok"]["currentVersion"] == "0.2.0") {
                answered = got;
                break;
            }
        }
        if (!answered.is_null()) break;
    }
    ASSERT_FALSE(answered.is_null()) << "the program did not start again";
    EXPECT_EQ(answered["ok"]["update"], Json(nullptr));
    EXPECT_EQ(program_run_->pid(), pid);
    EXPECT_TRUE(program_run_->running());

    const std::string package = read_file(kNext);
    EXPECT_EQ(read_file(program_), package);
    // The new program removed the old one, kept until it had started.
    EXPECT_EQ(testing::folder_names(install_folder_.path()), std::vector<std::string>{"brivonctl"});
    EXPECT_TRUE(fs::status(program_).permissions() == fs::status(kCurrent).permissions());

    // Progress went to the panel only, without a total (the feed sent no
    // length), ending with the install.
    ASSERT_GE(events_.size(), 2U);
    for (std::size_t i = 0; i + 1 < events_.size(); ++i) {
        EXPECT_EQ(events_[i]["event"], "update-progress");
        EXPECT_EQ(events_[i]["window"], "main");
        EXPECT_EQ(events_[i]["payload"]["phase"], "downloading");
        EXPECT_EQ(events_[i]["payload"]["total"], Json(nullptr));
    }
    EXPECT_EQ(events_.back()["payload"].dump(), R"({"phase":"installing","downloaded":)" +
                                                    std::to_string(package.size()) + R"(,"total":)" +
                                                    std::to_string(package.size()) + "}");
}

TEST_F(ProgramUpdateTest, ATamperedReleaseIsRefusedAndTheProgramRunsOnAsItWas) {
    feed_.publish(testing::manifest("0.2.0", feed_.url("brivonctl-0.2.0"), signature_));
    // One byte changed after signing.
    std::string tampered = read_file(kNext);
    tampered[tampered.size() / 2] ^= 1;
    write_file(feed_.root() / "brivonctl-0.2.0", tampered);
    start();

    send(1, "install_recorder_update");
    EXPECT_EQ(answer(1)["error"], "Check for updates first.");
    send(2, "check_recorder_update", "chooser");
    EXPECT_EQ(answer(2)["error"], "Open Settings to update Brivon.");
    send(3, "check_recorder_update");
    EXPECT_EQ(answer(3)["ok"]["update"]["version"], "0.2.0");
    send(4, "install_recorder_update");
    EXPECT_EQ(answer(4)["error"], "The update could not be downloaded or verified. Try again.");

    send(5, "check_recorder_update");
    EXPECT_EQ(answer(5)["ok"]["currentVersion"], "0.1.0");
    EXPECT_EQ(read_file(program_), installed_bytes_);
    EXPECT_EQ(testing::folder_names(install_folder_.path()), std::vector<std::string>{"brivonctl"});
    program_run_->close_input();
    EXPECT_EQ(program_run_->wait(), 0);
}

TEST_F(ProgramUpdateTest, AStalledDownloadHoldsNeitherARecordingNorTheEndOfTheProgram) {
    testing::shared_x_server();
    auto window = testing::open_test_window({"--size", "200x160", "--colors", "D02020,2020D0"});
    feed_.publish(testing::manifest("0.2.0", feed_.url("held/brivonctl-0.2.0"), signature_));
    start();
    send(1, "check_recorder_update");
    ASSERT_EQ(answer(1)["ok"]["update"]["version"], "0.2.0");
    send(2, "install_recorder_update");
    ASSERT_TRUE(first_event()) << "the download began";

    // The download stalls; a recording starts and stops as ever.
    const Json request = {{"id", 3}, {"cmd", "start_recording"}, {"args", testing::start_recording_args(window.id)}};
    program_run_->write(request.dump() + "\n");
    const Json started = answer(3);
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    std::this_thread::sleep_for(1200ms);
    program_run_->write(R"({"id":4,"cmd":"stop_recording","args":{"seconds":1}})"
                        "\n");
    const Json stopped = answer(4);
    EXPECT_TRUE(stopped.contains("ok")) << stopped.dump();
    // And SIGTERM ends the program while the download still stalls.
    ::kill(program_run_->pid(), SIGTERM);
    EXPECT_EQ(program_run_->wait(30s), -1) << "ended by the signal";

    // The download it left goes at the next start; the program is as it was.
    std::vector<std::string> names = testing::folder_names(install_folder_.path());
    EXPECT_EQ(names.size(), 2U) << ::testing::PrintToString(names);
    start();
    send(5, "check_recorder_update");
    EXPECT_EQ(answer(5)["ok"]["currentVersion"], "0.1.0");
    EXPECT_EQ(testing::folder_names(install_folder_.path()), std::vector<std::string>{"brivonctl"});
    EXPECT_EQ(read_file(program_), installed_bytes_);
    program_run_->close_input();
    EXPECT_EQ(program_run_->wait(), 0);
    feed_.release_held();
}

TEST_F(ProgramUpdateTest, BrivonctlNeverInstallsTheDesktopProgramsPackage) {
    // The feed both programs read offers brivon's release.
    const std::string desktop =
        key_.sign(feed_.root() / "brivonctl-0.2.0", "timestamp:1765600000\tfile:brivon\tversion:0.2.0");
    feed_.publish(testing::manifest("0.2.0", feed_.url("brivonctl-0.2.0"), desktop));
    start();
    send(1, "check_recorder_update");
    EXPECT_EQ(answer(1)["ok"]["update"]["version"], "0.2.0");
    send(2, "install_recorder_update");
    EXPECT_EQ(answer(2)["error"], "The update could not be downloaded or verified. Try again.");
    EXPECT_EQ(read_file(program_), installed_bytes_);
    EXPECT_EQ(testing::folder_names(install_folder_.path()), std::vector<std::string>{"brivonctl"});
    EXPECT_TRUE(feed_.requests().size() >= 1);
    for (const auto& path : feed_.requests()) EXPECT_EQ(path.find("brivonctl-0.2.0"), std::string::npos) << path;
    program_run_->close_input();
    EXPECT_EQ(program_run_->wait(), 0);
}

}  // namespace
}  // namespace brivon::updates
