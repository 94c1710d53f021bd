// The desktop program updates itself from its panel: a copy of the program,
// built against a test feed, finds a newer signed release at launch, shows it
// under the sign-in form, downloads it with progress when the person presses
// "Update and restart" (a restart asked for meanwhile is refused), installs
// it in its own place and comes back as the new version.

#include <signal.h>

#include <filesystem>

#include "shell_fixture.hpp"
#include "support/update_feed.hpp"

namespace brivon::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kCurrent = fs::path(BRIVON_BINARY_DIR) / "src" / "brivon-feedtest-current";
const fs::path kNext = fs::path(BRIVON_BINARY_DIR) / "src" / "brivon-feedtest-next";

// A copy of the program as installed, and a newer signed release on a feed
// whose download stops halfway until the test lets it finish.
struct HeldRelease {
    HeldRelease() : key(keys.path()), program(install_folder.path() / "brivon") {
        fs::copy_file(kCurrent, program);
        write_file(feed.root() / "brivon-0.2.0", read_file(kNext));
        const std::string signature = key.sign(feed.root() / "brivon-0.2.0", "file:brivon version:0.2.0");
        feed.publish(manifest("0.2.0", feed.url("held/brivon-0.2.0"), signature));
    }

    UpdateFeed feed;
    TempDir keys;
    SigningKey key;
    TempDir install_folder;
    fs::path program;
};

class UpdateDesktopTest : public ShellDesktopTest {
protected:
    std::string status() {
        const auto outcome = run("const s = document.querySelector('.update-status'); return s ? s.textContent : '';");
        return outcome.ok && outcome.value.is_string() ? outcome.value.get<std::string>() : "";
    }

    bool status_becomes(const std::string& text, std::chrono::milliseconds timeout = 30s) {
        return eventually([&] { return status() == text; }, timeout);
    }
};

TEST_F(UpdateDesktopTest, ThePanelInstallsTheSignedReleaseAndTheProgramComesBackAsIt) {
    HeldRelease release;
    UpdateFeed& feed = release.feed;
    const SigningKey& key = release.key;
    const TempDir& install_folder = release.install_folder;
    const fs::path program = release.program;

    app_ = std::make_unique<DesktopApp>(home_.path(), feed_environment(feed, key.setting()), program);
    const pid_t pid = app_->process().pid();
    ASSERT_TRUE(status_becomes("Version 0.2.0 is available.")) << status();
    EXPECT_EQ(value("return document.querySelector('.update-name').textContent;"), "Brivon Kelmar · 0.1.0");
    EXPECT_EQ(value("return document.querySelector('.update-notes').textContent;"), "Smoother brushes.");

    ASSERT_TRUE(page().click(".update-actions button"));
    ASSERT_TRUE(status_becomes("Downloading update · 50%")) << status();
    EXPECT_EQ(value("return document.querySelector('.update-actions button').textContent;"), "Updating…");
    EXPECT_EQ(value("return document.querySelector('progress.update-bar').value;"), 50);
    // Nothing restarts the program while it downloads.
    const auto relaunch = invoke("relaunch");
    EXPECT_FALSE(relaunch.ok);
    EXPECT_EQ(relaunch.error, "Wait for the update to finish.");
    EXPECT_EQ(read_file(program), read_file(kCurrent));

    feed.release_held();
    app_->reconnect();
    ASSERT_TRUE(eventually(
        [&] {
            try {
                const auto name = app_->driver().run(
                    "const n = document.querySelector('.update-name'); return n ? n.textContent : '';");
                // A session opened on the old program's page ends with it.
                if (!name.ok) app_->reconnect();
                return name.ok && name.value == "Brivon Kelmar · 0.2.0";
            } catch (const std::exception&) {
                app_->reconnect();
                return false;
            }
        },
        90s));
    EXPECT_TRUE(status_becomes("You’re up to date.")) << status();
    EXPECT_EQ(app_->process().pid(), pid);
    EXPECT_TRUE(app_->process().running());
    EXPECT_EQ(read_file(program), read_file(kNext));
    EXPECT_EQ(folder_names(install_folder.path()), std::vector<std::string>{"brivon"});
}

// A download that stalls holds nothing: SIGTERM ends the program as the
// tray's quit does, and the download it leaves goes at the next start.
TEST_F(UpdateDesktopTest, AStalledDownloadDoesNotKeepTheProgramFromEnding) {
    HeldRelease release;
    UpdateFeed& feed = release.feed;
    const SigningKey& key = release.key;
    const TempDir& install_folder = release.install_folder;
    const fs::path program = release.program;

    app_ = std::make_unique<DesktopApp>(home_.path(), feed_environment(feed, key.setting()), program);
    ASSERT_TRUE(status_becomes("Version 0.2.0 is available.")) << status();
    ASSERT_TRUE(page().click(".update-actions button"));
    ASSERT_TRUE(status_becomes("Downloading update · 50%")) << status();
    EXPECT_EQ(
        value("return [...document.querySelectorAll('.update-actions button')].map(b => b.textContent).join(',');"),
        "Updating…,Cancel");

    ::kill(app_->process().pid(), SIGTERM);
    EXPECT_EQ(app_->process().wait(30s), 0) << "the program ended as a quit ends it";
    EXPECT_EQ(folder_names(install_folder.path()).size(), 2U) << "the download it left";

    app_ = std::make_unique<DesktopApp>(home_.path(), feed_environment(feed, key.setting()), program);
    ASSERT_TRUE(status_becomes("Version 0.2.0 is available.")) << status();
    EXPECT_EQ(folder_names(install_folder.path()), std::vector<std::string>{"brivon"});
    EXPECT_EQ(read_file(program), read_file(kCurrent));
    feed.release_held();
}

}  // namespace
}  // namespace brivon::testing
