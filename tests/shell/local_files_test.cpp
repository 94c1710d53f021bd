// Which local files the web view may load, against a real folder tree with
// real symbolic links.

#include "shell/local_files.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace brivon::shell {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

class LocalFilesTest : public ::testing::Test {
protected:
    LocalFilesTest() {
        home_ = fs::canonical(temp_.path());
        roots_ = {home_ / "Videos/Brivon", home_ / "Brivon", home_ / "data/art.brivon.recorder/recordings"};
        fs::create_directories(home_ / "Brivon/art");
        fs::create_directories(home_ / "Videos/Brivon");
        fs::create_directories(home_ / "data/art.brivon.recorder/recordings/art");
        fs::create_directories(home_ / "outside");
        write_file(home_ / "Brivon/art/1700000000000.mp4", "clip");
        write_file(home_ / "data/art.brivon.recorder/recordings/art/1.mp4", "clip");
        write_file(home_ / "outside/secret.mp4", "secret");
        write_file(home_ / "BrivonX/a.mp4", "near miss");
        fs::create_symlink(home_ / "outside/secret.mp4", home_ / "Brivon/art/link.mp4");
        fs::create_symlink(home_ / "outside", home_ / "Brivon/art/dir-link");
        fs::create_symlink(home_ / "Brivon/art/1700000000000.mp4", home_ / "Videos/Brivon/inside-link.mp4");
    }

    TempDir temp_;
    fs::path home_;
    std::vector<fs::path> roots_;
};

TEST_F(LocalFilesTest, AllowsOnlyRegularFilesInsideTheRootsAfterMakingThemCanonical) {
    struct Case {
        std::string path;
        std::string_view failure;  // empty: allowed
    };
    const std::string h = home_.string();
    const Case cases[] = {
        {h + "/Brivon/art/1700000000000.mp4", ""},
        {h + "/data/art.brivon.recorder/recordings/art/1.mp4", ""},
        {h + "/Videos/Brivon/inside-link.mp4", ""},  // a link that stays inside
        {h + "/Brivon/art/../art/1700000000000.mp4", ""},
        {h + "/outside/secret.mp4", kFileOutsideText},
        {h + "/Brivon/art/link.mp4", kFileOutsideText},  // a link out of the roots
        {h + "/Brivon/art/dir-link/secret.mp4", kFileOutsideText},
        {h + "/Brivon/../outside/secret.mp4", kFileOutsideText},
        {h + "/BrivonX/a.mp4", kFileOutsideText},  // a name that only starts alike
        {h + "/Brivon", kFileOutsideText},         // the root itself
        {h + "/Brivon/art", kFileMissingText},     // a folder, not a file
        {h + "/Brivon/art/missing.mp4", kFileMissingText},
        {h + "/outside/missing.mp4", kFileOutsideText},
        {h + "/Brivon/art/dir-link/missing.mp4", kFileOutsideText},
        {"Brivon/art/1700000000000.mp4", kFileOutsideText},  // not absolute
        {"", kFileOutsideText},
        {h + "/Brivon/art/1700000000000.mp4" + std::string("\0x", 2), kFileOutsideText},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_local_file(c.path, roots_);
        if (c.failure.empty()) {
            EXPECT_TRUE(resolved.has_value()) << c.path;
            if (resolved) {
                EXPECT_TRUE(resolved->is_absolute());
            }
        } else {
            ASSERT_FALSE(resolved.has_value()) << c.path;
            EXPECT_EQ(resolved.error().text, c.failure) << c.path;
        }
    }
}

TEST_F(LocalFilesTest, ARootBehindALinkStillCounts) {
    fs::create_directories(home_ / "real-videos/Brivon");
    write_file(home_ / "real-videos/Brivon/c.mp4", "clip");
    fs::create_symlink(home_ / "real-videos", home_ / "VideosLink");
    const auto resolved =
        resolve_local_file((home_ / "VideosLink/Brivon/c.mp4").string(), {home_ / "VideosLink/Brivon"});
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, home_ / "real-videos/Brivon/c.mp4");
}

TEST(LocalFileRootsTest, FollowTheUserFoldersInOrder) {
    TempDir home;
    testing::write_file(home.path() / ".config/user-dirs.dirs",
                        "XDG_VIDEOS_DIR=\"$HOME/Films\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / "share").c_str(), 1);
    for (const char* folder : {"Films", "Papers", "Clips"}) fs::create_directories(home.path() / folder);
    const auto roots = local_file_roots();
    const std::vector<fs::path> expected{home.path() / "Films/Brivon", home.path() / "Papers/Brivon",
                                         home.path() / "Brivon", home.path() / "share/art.brivon.recorder/recordings"};
    EXPECT_EQ(roots, expected);

    // Moved while the program runs: the recordings go to the new folder at
    // once, and the files there can be shown at once.
    testing::write_file(home.path() / ".config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Clips\"\n");
    const std::vector<fs::path> moved{home.path() / "Clips/Brivon", home.path() / "Brivon",
                                      home.path() / "share/art.brivon.recorder/recordings"};
    EXPECT_EQ(local_file_roots(), moved);
}

}  // namespace
}  // namespace brivon::shell
