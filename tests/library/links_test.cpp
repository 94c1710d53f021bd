// Symbolic links inside the recording roots: an artwork folder that is a
// link is no artwork folder, whatever it leads to, and a folder swapped for
// a link while a command runs never turns the command elsewhere.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/backend.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "library/takes.hpp"
#include "support/dispatch.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"

namespace brivon::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempHome;
using testing::write_file;

const std::string kArtwork = "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class LinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_.set_user_dirs(home_.home() / "Videos", std::nullopt);
        root_ = fs::canonical(home_.home() / "Videos") / "Brivon";
        outside_ = home_.home() / "outside" / kArtwork;
        write_file(outside_ / "1718000000000.mp4", "someone else's file");
        write_file(outside_ / "timelapse-process.json", "someone else's note");
        fs::create_directories(root_);
    }

    TempHome home_;
    fs::path root_;
    fs::path outside_;
};

TEST_F(LinksTest, AnArtworkFolderThatIsALinkOutOfTheRootIsRefused) {
    fs::create_directory_symlink(outside_, root_ / kArtwork);
    const auto before = names_in(outside_);
    testing::RecordedEvents events;
    Backend backend(events);

    Json start = Json::object();
    start["artworkId"] = kArtwork;
    start["windowId"] = 12345;
    start["microphone"] = false;
    start["systemAudio"] = false;
    start["showsCursor"] = false;
    start["quality"] = "normal";
    start["title"] = "Linked";
    start["source"] = "Nowhere";
    start["shot"] = nullptr;
    start["take"] = 1;
    start["startedAt"] = 1700000000000;
    const auto started = testing::call_command(backend.dispatcher(), "start_recording", start);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text, kRecordingFolderText);
    EXPECT_EQ(backend.recorder().current(), nullptr);

    const auto lapse = testing::call_command(backend.dispatcher(), "prepare_timelapse", {{"artworkId", kArtwork}});
    ASSERT_FALSE(lapse);
    EXPECT_EQ(lapse.error().text, kRecordingFolderText);

    // What lies behind the link is neither listed nor touched.
    const auto listed = list_takes(std::nullopt, std::nullopt);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    EXPECT_EQ(names_in(outside_), before);
    EXPECT_TRUE(fs::is_symlink(root_ / kArtwork));
}

// The writes and deletions a recording makes in its artwork folder (the
// facts at stop, the clip at discard or a failed start) go through the
// folder opened without following links.
TEST_F(LinksTest, FactsAndClipDeletionsDoNotFollowALinkedArtworkFolder) {
    fs::create_directory_symlink(outside_, root_ / kArtwork);
    const auto before = names_in(outside_);
    const auto clip = root_ / kArtwork / "1718000000000.mp4";
    EXPECT_FALSE(write_take_facts(clip, TakeFacts{3, std::nullopt, false}));
    EXPECT_FALSE(remove_artwork_file(clip));
    EXPECT_EQ(names_in(outside_), before);

    // Through a real folder both work, also below a root that is a link.
    fs::remove(root_ / kArtwork);
    const auto elsewhere = home_.home() / "elsewhere";
    fs::create_directories(elsewhere / kArtwork);
    fs::create_directory_symlink(elsewhere, home_.home() / "linked-root");
    const auto real_clip = home_.home() / "linked-root" / kArtwork / "1.mp4";
    write_file(real_clip, "clip");
    EXPECT_TRUE(write_take_facts(real_clip, TakeFacts{3, std::nullopt, false}));
    EXPECT_EQ(read_take_facts(real_clip), (TakeFacts{3, std::nullopt, false}));
    EXPECT_TRUE(remove_artwork_file(real_clip));
    EXPECT_FALSE(fs::exists(elsewhere / kArtwork / "1.mp4"));
}

// The artwork folder is swapped for a link out of the root and back again,
// as fast as the thread can, while remove_take runs on a clip inside it. A
// removal may succeed (on the real folder) or be refused; the file behind
// the link must never go.
TEST_F(LinksTest, AFolderSwappedForALinkDuringRemovalNeverTurnsItOutside) {
    const auto real = root_ / kArtwork;
    const auto parked = root_ / "parked";
    const auto link = root_ / "link";
    const std::string clip_name = "1718000000000.mp4";
    fs::create_directories(real);
    // Clips are made again through the real folder's own descriptor, which
    // stays valid wherever the folder is moved to.
    const UniqueFd real_fd(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(real_fd);
    auto make_clip = [&] {
        const UniqueFd file(::openat(real_fd.get(), clip_name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        return static_cast<bool>(file);
    };
    ASSERT_TRUE(make_clip());
    fs::create_directory_symlink(outside_, link);

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            // real -> parked, link -> real; then back.
            if (::rename(real.c_str(), parked.c_str()) != 0) continue;
            ::rename(link.c_str(), real.c_str());
            ::rename(real.c_str(), link.c_str());
            ::rename(parked.c_str(), real.c_str());
            ++swaps;
        }
    });
    long removed = 0;
    long refused = 0;
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until && fs::exists(outside_ / clip_name)) {
        if (remove_take((real / clip_name).string(), {})) {
            ++removed;
            make_clip();
        } else {
            ++refused;
        }
    }
    stop = true;
    swapper.join();

    EXPECT_TRUE(fs::exists(outside_ / clip_name))
        << "a file outside the root was deleted after " << removed << " removals and " << refused << " refusals";
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(removed + refused, 0);
}

}  // namespace
}  // namespace brivon::library
