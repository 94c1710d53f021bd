// The update commands in process, against a real HTTPS feed with packages
// signed by the minisign command: what a check finds and stores, what an
// install downloads, verifies and puts in place, and that every refusal
// leaves the installed program as it was.

#include "updates/updater.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "recorder/active_recording.hpp"
#include "shell/exit_control.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_dir.hpp"
#include "support/update_feed.hpp"

namespace brivon::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Two genuine programs: the installed one and the new release, each
// answering --version with its name and version.
const fs::path kInstalledProgram = fs::path(BRIVON_BINARY_DIR) / "src" / "brivonctl-feedtest-current";
const fs::path kNewProgram = fs::path(BRIVON_BINARY_DIR) / "src" / "brivonctl-feedtest-next";

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() : key_(keys_.path()), program_(install_folder_.path() / "brivonctl") {
        fs::copy_file(kInstalledProgram, program_);
        installed_bytes_ = read_file(program_);
        make_updater(key_.setting(), feed_.certificate().string(), feed_.endpoint());
    }

    void make_updater(const std::string& key, const std::string& ca_file, const std::string& endpoint,
                      std::chrono::seconds low_speed_time = std::chrono::seconds(30)) {
        UpdaterSettings settings{.current_version = "0.1.0",
                                 .endpoint = endpoint,
                                 .public_key = key,
                                 .ca_file = ca_file,
                                 .package = "brivonctl",
                                 .low_speed_time = low_speed_time};
        updater_ = std::make_unique<Updater>(state_, recorder_, events_, settings, program_);
        updater_->set_restart([this] {
            // The install is still marked while the program restarts.
            const auto refused = state_.lock_updater();
            restarted_with_ = refused ? "" : refused.error().text;
            return new_program_starts_;
        });
    }

    // Puts bytes in the feed as name, signed with the trusted comment, and
    // publishes a manifest for version with address (by default, the
    // package's own https address).
    void publish(const std::string& version, const std::string& bytes, const std::string& trusted_comment,
                 const std::string& name = "brivon-next", std::string address = {}) {
        const fs::path file = feed_.root() / name;
        write_file(file, bytes);
        const std::string signature = key_.sign(file, trusted_comment);
        if (address.empty()) address = feed_.url(name);
        feed_.publish(testing::manifest(version, address, signature));
    }

    void publish_release(const std::string& path = "brivon-next") {
        publish("0.2.0", read_file(kNewProgram), "timestamp:1765600000\tfile:brivonctl\tversion:0.2.0", "brivon-next",
                feed_.url(path));
    }

    // The installed program and its folder are exactly as before.
    void expect_untouched() {
        EXPECT_EQ(read_file(program_), installed_bytes_);
        EXPECT_EQ(testing::folder_names(install_folder_.path()), std::vector<std::string>{"brivonctl"});
    }

    // The events sent from the skip-th on.
    std::vector<Json> progress(std::size_t skip = 0) {
        std::vector<Json> payloads;
        const auto all = events_.events();
        for (std::size_t i = skip; i < all.size(); ++i) {
            const auto& event = all[i];
            EXPECT_EQ(event.name, "update-progress");
            EXPECT_EQ(event.to_label, std::optional<std::string>("main"));
            payloads.push_back(event.payload);
        }
        return payloads;
    }

    std::size_t requests_for(const std::string& path) {
        const auto all = feed_.requests();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), "/" + path));
    }

    testing::UpdateFeed feed_;
    TempDir keys_;
    testing::SigningKey key_;
    TempDir install_folder_;
    fs::path program_;
    std::string installed_bytes_;
    UpdateState state_;
    recorder::RecorderState recorder_;
    testing::RecordedEvents events_;
    std::unique_ptr<Updater> updater_;
    std::optional<std::string> restarted_with_;
    bool new_program_starts_ = true;
};

TEST_F(UpdaterTest, AnUpdateIsFoundDownloadedWithProgressVerifiedAndInstalled) {
    struct Case {
        const char* what;
        std::string path;
        bool announces_length;
    };
    for (const Case& c : {Case{"with Content-Length", "brivon-next", true},
                          Case{"without Content-Length", "chunked/brivon-next", false}}) {
        SCOPED_TRACE(c.what);
        fs::remove(program_);
        fs::copy_file(kInstalledProgram, program_);
        restarted_with_.reset();
        const std::size_t earlier_events = events_.events().size();
        publish_release(c.path);

        const auto found = updater_->check("main");
        ASSERT_TRUE(found) << found.error().text;
        EXPECT_EQ(
            to_compact_text(*found),
            R"({"currentVersion":"0.1.0","configured":true,"update":{"version":"0.2.0","notes":"Smoother brushes."}})");

        const auto installed = updater_->install("main");
        ASSERT_TRUE(installed) << installed.error().text;
        EXPECT_EQ(restarted_with_, std::optional<std::string>("Wait for the update to finish."));
        const std::string package = read_file(kNewProgram);
        EXPECT_EQ(read_file(program_), package);
        EXPECT_EQ(fs::status(program_).permissions(), fs::status(kInstalledProgram).permissions());
        // The previous program stays until the new one has started.
        EXPECT_EQ(testing::folder_names(install_folder_.path()),
                  (std::vector<std::string>{".brivonctl.previous", "brivonctl"}));
        EXPECT_EQ(read_file(install_folder_.path() / ".brivonctl.previous"), installed_bytes_);
        fs::remove(install_folder_.path() / ".brivonctl.previous");

        const auto payloads = progress(earlier_events);
        ASSERT_GE(payloads.size(), 2U);
        std::uint64_t before = 0;
        for (std::size_t i = 0; i + 1 < payloads.size(); ++i) {
            EXPECT_EQ(payloads[i]["phase"], "downloading");
            EXPECT_GT(payloads[i]["downloaded"].get<std::uint64_t>(), before);
            before = payloads[i]["downloaded"].get<std::uint64_t>();
            EXPECT_EQ(payloads[i]["total"], c.announces_length ? Json(package.size()) : Json(nullptr));
        }
        EXPECT_EQ(before, package.size());
        Json last = Json::object();
        last["phase"] = "installing";
        last["downloaded"] = package.size();
        last["total"] = package.size();
        EXPECT_EQ(payloads.back(), last);
        // A failed install would have cleared the mark; this one keeps it
        // for the restart.
        EXPECT_FALSE(state_.lock_updater());
        **state_.installing().lock() = false;
    }
}

TEST_F(UpdaterTest, EveryBadPackageIsRefusedAndTheProgramStaysAsItWas) {
    const std::string program = read_file(kNewProgram);
    TempDir other_keys;
    const testing::SigningKey other_key(other_keys.path());
    struct Case {
        const char* what;
        std::function<void()> publish;
        std::string_view text;
        std::string stderr_line;
        std::size_t downloads;  // a signature refused for what it says needs none
    };
    const std::string other_processor = [&] {
        std::string bytes = program;
        bytes[18] = static_cast<char>(183);  // EM_AARCH64
        bytes[19] = 0;
        return bytes;
    }();
    const std::string release = "timestamp:1765600000\tfile:brivonctl\tversion:0.2.0";
    const Case cases[] = {
        {"a tampered package",
         [&] {
             publish_release();
             write_file(feed_.root() / "brivon-next", program + "tampered");
         },
         kDownloadFailedText, "Update download/verification failed: the signature does not match the package\n", 1},
        {"a signature for another version", [&] { publish("0.2.0", program, "file:brivonctl version:0.1.5"); },
         kDownloadFailedText, "Update download/verification failed: the signature is for version 0.1.5, not 0.2.0\n",
         0},
        {"a signature that states no version",
         [&] { publish("0.2.0", program, "timestamp:1765600000\tfile:brivonctl"); }, kDownloadFailedText,
         "Update download/verification failed: the signature does not state the version it was signed for\n", 0},
        {"the other program's package",
         [&] { publish("0.2.0", program, "timestamp:1765600000\tfile:brivon\tversion:0.2.0"); }, kDownloadFailedText,
         "Update download/verification failed: the signature is for brivon, not brivonctl\n", 0},
        {"another key",
         [&] {
             publish_release();
             const std::string signature = other_key.sign(feed_.root() / "brivon-next", release);
             feed_.publish(testing::manifest("0.2.0", feed_.url("brivon-next"), signature));
         },
         kDownloadFailedText, "Update download/verification failed: the package was signed with another key\n", 0},
        {"a package that is not there",
         [&] {
             publish_release();
             fs::remove(feed_.root() / "brivon-next");
         },
         kDownloadFailedText, "Update download/verification failed: Download request failed with status: 404\n", 1},
        {"a signed package that is no program", [&] { publish("0.2.0", "#!/bin/sh\nrm -rf ~\n", release); },
         kInstallFailedText, "Update installation failed: the package is not a Linux program\n", 1},
        {"a signed package of four bytes",
         [&] {
             publish("0.2.0",
                     "\x7f"
                     "ELF",
                     release);
         },
         kInstallFailedText, "Update installation failed: the package is not a Linux program\n", 1},
        {"a signed program for another processor", [&] { publish("0.2.0", other_processor, release); },
         kInstallFailedText, "Update installation failed: the package is a program for another kind of computer\n", 1},
        {"a signed program that is not the version it claims",
         [&] { publish("0.2.0", read_file(kInstalledProgram), release); }, kInstallFailedText,
         "Update installation failed: the new program answered --version with \"brivonctl 0.1.0\", not "
         "\"brivonctl 0.2.0\"\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.publish();
        ASSERT_TRUE(updater_->check("main"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The update stays stored: a second install downloads again
            // without a new check.
            const std::size_t downloads = requests_for("brivon-next");
            ::testing::internal::CaptureStderr();
            const auto installed = updater_->install("main");
            const std::string written = ::testing::internal::GetCapturedStderr();
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error().text, c.text);
            EXPECT_EQ(written, c.stderr_line);
            EXPECT_EQ(requests_for("brivon-next"), downloads + c.downloads);
            EXPECT_FALSE(restarted_with_);
            EXPECT_TRUE(state_.lock_updater()) << "the install is no longer marked";
            expect_untouched();
        }
    }
}

TEST_F(UpdaterTest, ChecksThatFindNothingUsableStoreNothingNew) {
    // A good check first: its update stays stored through the refusals.
    publish_release();
    ASSERT_TRUE(updater_->check("main"));

    struct Case {
        const char* what;
        std::function<void()> publish;
        std::string_view text;
        std::string stderr_prefix;
    };
    const Case cases[] = {
        {"an http download address",
         [&] { publish("0.3.0", read_file(kNewProgram), "version:0.3.0", "brivon-3", "http://127.0.0.1:9/brivon-3"); },
         kInsecureDownloadText, ""},
        {"an https address in capitals is no https address",
         [&] { publish("0.3.0", read_file(kNewProgram), "version:0.3.0", "brivon-3", "HTTPS://127.0.0.1:9/b"); },
         kInsecureDownloadText, ""},
        {"a feed that fails", [&] { write_file(feed_.manifest_file().string() + ".status", "500"); }, kCheckFailedText,
         "Update check failed: the server answered with status 500\n"},
        {"a manifest that is no JSON",
         [&] {
             fs::remove(feed_.manifest_file().string() + ".status");
             write_file(feed_.manifest_file(), "<html>");
         },
         kCheckFailedText, "Update check failed: the manifest is not a JSON object\n"},
        {"a manifest far too large", [&] { write_file(feed_.manifest_file(), std::string(100'000, ' ')); },
         kCheckFailedText, "Update check failed: the reply is larger than 65536 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.publish();
        ::testing::internal::CaptureStderr();
        const auto checked = updater_->check("main");
        const std::string written = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().text, c.text);
        EXPECT_EQ(written, c.stderr_prefix);
        const auto pending = state_.pending().lock();
        ASSERT_TRUE(pending && (**pending).has_value());
        EXPECT_EQ((**pending)->version, "0.2.0");
    }

    // A feed whose certificate is not trusted is a failed check too.
    make_updater(key_.setting(), "", feed_.endpoint());
    ::testing::internal::CaptureStderr();
    const auto untrusted = updater_->check("main");
    EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("Update check failed: "));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().text, kCheckFailedText);
    expect_untouched();
}

TEST_F(UpdaterTest, ACheckThatFindsNoNewerVersionStoresNone) {
    publish_release();
    ASSERT_TRUE(updater_->check("main"));
    for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.1"}) {
        publish(version, read_file(kNewProgram), std::string("version:") + version);
        const auto checked = updater_->check("main");
        ASSERT_TRUE(checked) << checked.error().text;
        EXPECT_EQ(to_compact_text(*checked), R"({"currentVersion":"0.1.0","configured":true,"update":null})");
        const auto installed = updater_->install("main");
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().text, kCheckFirstText);
    }
    // "204 No Content" says the same.
    write_file(feed_.manifest_file().string() + ".status", "204");
    const auto checked = updater_->check("main");
    ASSERT_TRUE(checked) << checked.error().text;
    EXPECT_EQ((*checked)["update"], Json(nullptr));
    expect_untouched();
}

TEST_F(UpdaterTest, ABuildWithoutAKeyAsksNothing) {
    publish_release();
    make_updater(" \n", feed_.certificate().string(), feed_.endpoint());
    const auto checked = updater_->check("main");
    ASSERT_TRUE(checked);
    EXPECT_EQ(to_compact_text(*checked), R"({"currentVersion":"0.1.0","configured":false,"update":null})");
    EXPECT_TRUE(feed_.requests().empty());
    EXPECT_EQ(updater_->install("main").error().text, kCheckFirstText);
}

TEST_F(UpdaterTest, ABuildWithBrokenSettingsSaysSo) {
    for (const auto& [key, endpoint] : std::vector<std::pair<std::string, std::string>>{
             {"not a key", feed_.endpoint()},
             {key_.setting(), "http://127.0.0.1:9/kelmar/{{target}}-{{arch}}/latest.json"},
             {key_.setting(), "https://"}}) {
        make_updater(key, feed_.certificate().string(), endpoint);
        const auto checked = updater_->check("main");
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().text, kNotConfiguredCorrectlyText);
    }
    EXPECT_TRUE(feed_.requests().empty());
}

TEST_F(UpdaterTest, OnlyThePanelMayUpdate) {
    publish_release();
    EXPECT_EQ(updater_->check("chooser").error().text, kOpenSettingsText);
    ASSERT_TRUE(updater_->check("main"));
    EXPECT_EQ(updater_->install("chooser").error().text, kOpenSettingsText);
    EXPECT_EQ(requests_for("brivon-next"), 0U);
    expect_untouched();
}

TEST_F(UpdaterTest, NoInstallWhileARecordingRunsOrIsPaused) {
    publish_release();
    ASSERT_TRUE(updater_->check("main"));
    recorder::ActiveRecording recording;
    recording.artwork_id = "3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e";
    for (const std::optional<std::int64_t> paused_at :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(5)}) {
        recording.paused_at = paused_at;
        **recorder_.recording.lock() = recording;
        const auto installed = updater_->install("main");
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().text, kStopRecordingText);
    }
    // And while a stop still completes its clip.
    recorder_.recording.lock().value()->reset();
    recorder_.stopping.lock().value()->push_back("/clip.mp4");
    EXPECT_EQ(updater_->install("main").error().text, kStopRecordingText);
    EXPECT_EQ(requests_for("brivon-next"), 0U);
    EXPECT_TRUE(state_.lock_updater());
    expect_untouched();
}

TEST_F(UpdaterTest, ABrokenRecorderStateRefusesTheInstall) {
    publish_release();
    ASSERT_TRUE(updater_->check("main"));
    try {
        auto guard = recorder_.recording.lock();
        throw std::runtime_error("a start crashed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(updater_->install("main").error().text, kRecorderBusyText);
    expect_untouched();
}

// The files beside the program whose name marks a download.
std::vector<std::string> downloads_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& name : testing::folder_names(folder)) {
        if (name.starts_with(".brivonctl.update-")) out.push_back(name);
    }
    return out;
}

TEST_F(UpdaterTest, ADownloadHoldsNoRecordingAndNoQuitAndCanBeCancelled) {
    publish_release("held/brivon-next");
    ASSERT_TRUE(updater_->check("main"));
    std::vector<shell::ExitKind> exits;
    std::mutex exits_mutex;
    shell::ExitControl exit_control(state_, nullptr, [&](shell::ExitKind kind) {
        std::lock_guard lock(exits_mutex);
        exits.push_back(kind);
    });
    auto first = std::async(std::launch::async, [this] { return updater_->install("main"); });
    ASSERT_TRUE(eventually([&] { return !events_.events().empty(); }));

    // The package arrives in a file beside the program, never whole in
    // memory.
    const auto staged = downloads_in(install_folder_.path());
    ASSERT_EQ(staged.size(), 1U);
    EXPECT_TRUE(eventually([&] {
        return fs::file_size(install_folder_.path() / staged[0]) == fs::file_size(kNewProgram) / 2;
    })) << "the first half, which the feed sent";

    // A second install waits for this one; a restart would cut it short.
    const auto second = updater_->install("main");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text, kWaitForUpdateText);
    const auto restart = exit_control.restart();
    ASSERT_FALSE(restart);
    EXPECT_EQ(restart.error().text, kWaitForUpdateText);
    // A recording may start (the start takes the updater lock), and the
    // program may quit.
    EXPECT_TRUE(state_.lock_updater()) << "a recording can start";
    exit_control.quit();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(exits_mutex);
        return exits == std::vector<shell::ExitKind>{shell::ExitKind::Quit};
    }));

    // Cancelled: the install answers so at once and leaves nothing behind.
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(updater_->cancel("main"));
    const auto finished = first.get();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Update download/verification failed: the download was cancelled\n");
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().text, kDownloadCancelledText);
    expect_untouched();
    EXPECT_FALSE(state_.download_running());
    EXPECT_EQ(updater_->cancel("chooser").error().text, kOpenSettingsText);
    feed_.release_held();
}

TEST_F(UpdaterTest, ARecordingThatStartedDuringTheDownloadStopsTheInstallStep) {
    publish_release("held/brivon-next");
    ASSERT_TRUE(updater_->check("main"));
    auto install = std::async(std::launch::async, [this] { return updater_->install("main"); });
    ASSERT_TRUE(eventually([&] { return !events_.events().empty(); }));
    {
        auto updater_lock = state_.lock_updater();
        ASSERT_TRUE(updater_lock);
        recorder::ActiveRecording recording;
        recording.artwork_id = "3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e";
        **recorder_.recording.lock() = recording;
    }
    feed_.release_held();
    const auto finished = install.get();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().text, kStopRecordingText);
    expect_untouched();
}

TEST_F(UpdaterTest, AStalledDownloadEnds) {
    make_updater(key_.setting(), feed_.certificate().string(), feed_.endpoint(), std::chrono::seconds(1));
    publish_release("held/brivon-next");
    ASSERT_TRUE(updater_->check("main"));
    ::testing::internal::CaptureStderr();
    const auto installed = updater_->install("main");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Update download/verification failed: Timeout was reached\n");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text, kDownloadFailedText);
    expect_untouched();
    feed_.release_held();
}

TEST_F(UpdaterTest, ANewProgramThatCannotBeStartedGivesWayToThePreviousOne) {
    publish_release();
    ASSERT_TRUE(updater_->check("main"));
    new_program_starts_ = false;
    ::testing::internal::CaptureStderr();
    const auto installed = updater_->install("main");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Update installation failed: the new program could not be started; the previous one is back\n");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text, kInstallFailedText);
    expect_untouched();
    EXPECT_TRUE(state_.lock_updater()) << "the install is no longer marked";
}

// Sockets made for the updater's requests are closed when the program
// restarts with exec: one handed to the new program would stay open unused,
// and a server waiting for its first bytes would wait for good.
TEST_F(UpdaterTest, ItsConnectionsAreNotHandedToTheRestartedProgram) {
    publish_release("held/brivon-next");
    ASSERT_TRUE(updater_->check("main"));
    auto install = std::async(std::launch::async, [this] { return updater_->install("main"); });
    ASSERT_TRUE(eventually([&] { return !events_.events().empty(); }));
    int sockets = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = fs::read_symlink(entry.path(), error);
        if (error || !target.string().starts_with("socket:")) continue;
        // Network connections; libcurl's own wake-up pair within the
        // process reaches no server.
        const int fd = std::stoi(entry.path().filename().string());
        int domain = 0;
        socklen_t length = sizeof domain;
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 ||
            (domain != AF_INET && domain != AF_INET6)) {
            continue;
        }
        ++sockets;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket " << fd << " would outlive an exec";
    }
    EXPECT_GE(sockets, 1) << "the download's connection";
    ASSERT_TRUE(updater_->cancel("main"));
    EXPECT_FALSE(install.get());
    feed_.release_held();
}

}  // namespace
}  // namespace brivon::updates
