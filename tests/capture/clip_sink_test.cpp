// The clip encoder opens its folder without following links.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "capture/clip_sink.hpp"
#include "support/temp_dir.hpp"

namespace brivon::capture {
namespace {

namespace fs = std::filesystem;

TEST(ClipSink, WritesIntoTheRealFolderAndRefusesOneThatIsALink) {
    testing::TempDir root;
    const fs::path real = root.path() / "3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e";
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(real);
    fs::create_directories(elsewhere);
    const fs::path linked = root.path() / "8d4b2a61-0f3e-4c7d-b5a9-1e2f3a4b5c6d";
    fs::create_directory_symlink(elsewhere, linked);

    auto sink = open_clip_encoder(real / "1700000000000.mp4", 64, 48, 200'000);
    ASSERT_TRUE(sink);
    const std::vector<std::uint8_t> frame(64 * 48 * 3 / 2, 128);
    EXPECT_EQ(sink->write_nv12(frame, 0), SinkResult::Ok);
    EXPECT_EQ(sink->finalize(), SinkResult::Ok);
    EXPECT_GT(fs::file_size(real / "1700000000000.mp4"), 0u);

    EXPECT_FALSE(open_clip_encoder(linked / "1700000000001.mp4", 64, 48, 200'000));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace brivon::capture
