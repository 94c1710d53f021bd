// The single-instance guard where it cannot answer later starts: a socket
// path taken by a folder, an instance folder that is not private. It says so
// on standard error and still guards with its lock; a second start then ends
// at once instead of starting a second program.

#include "shell/single_instance.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/config.hpp"
#include "support/temp_home.hpp"

namespace brivon::shell {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest() {
        // GLib reads the runtime folder once per process; each test of this
        // binary runs in a process of its own.
        runtime_ = home_.home() / "run";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        folder_ = runtime_ / std::string(config::kApplicationId);
    }

    // Claims as a start would; what it wrote on standard error.
    std::pair<SingleInstance::Outcome, std::unique_ptr<SingleInstance>> claim(std::string& written) {
        ::testing::internal::CaptureStderr();
        auto claimed = SingleInstance::claim(":7");
        written = ::testing::internal::GetCapturedStderr();
        return claimed;
    }

    testing::TempHome home_;
    fs::path runtime_;
    fs::path folder_;
};

TEST_F(SingleInstanceTest, ASocketPathTakenByAFolderLeavesTheLockToGuard) {
    fs::create_directories(folder_ / "instance-_7.socket");
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
    std::string written;
    auto [outcome, first] = claim(written);
    EXPECT_EQ(outcome, SingleInstance::Outcome::First);
    ASSERT_TRUE(first);
    EXPECT_EQ(written, std::string(kCannotListenText) + "\n");
    first->serve([] {});

    // A second start is refused at once: it does not wait for an answer that
    // cannot come.
    auto [second, none] = claim(written);
    EXPECT_EQ(second, SingleInstance::Outcome::NoAnswer);
    EXPECT_FALSE(none);
    EXPECT_TRUE(fs::is_directory(folder_ / "instance-_7.socket")) << "the folder is not ours to remove";
}

TEST_F(SingleInstanceTest, AnInstanceFolderThatIsNotPrivateIsNotTrustedButTheGuardStays) {
    fs::create_directories(folder_);
    fs::permissions(folder_,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::replace);
    std::string written;
    auto [outcome, first] = claim(written);
    EXPECT_EQ(outcome, SingleInstance::Outcome::First);
    ASSERT_TRUE(first);
    EXPECT_EQ(written, std::string(kFolderNotPrivateText) + "\n");
    // Nothing was put into the folder that is not private; the lock lies in
    // the application data folder.
    EXPECT_TRUE(fs::is_empty(folder_));
    EXPECT_TRUE(fs::exists(home_.data_home() / std::string(config::kApplicationId) / "instance-_7.lock"));

    auto [second, none] = claim(written);
    EXPECT_EQ(second, SingleInstance::Outcome::NoAnswer);
    EXPECT_EQ(written, std::string(kFolderNotPrivateText) + "\n");

    // Once the first has ended, a start is a start again.
    first.reset();
    auto [third, again] = claim(written);
    EXPECT_EQ(third, SingleInstance::Outcome::First);
    EXPECT_TRUE(again);
}

}  // namespace
}  // namespace brivon::shell
