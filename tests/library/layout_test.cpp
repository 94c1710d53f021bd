// Folders and files of the recording library in a private home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/paths.hpp"
#include "library/clip_files.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "support/temp_home.hpp"

namespace brivon::library {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

const std::string kArtwork = "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";

class LayoutTest : public ::testing::Test {
protected:
    TempHome home_;
};

TEST_F(LayoutTest, PrimaryRootIsVideosThenDocumentsThenHome) {
    const auto videos = home_.home() / "Videos";
    const auto documents = home_.home() / "Documents";

    home_.set_user_dirs(videos, documents);
    EXPECT_EQ(primary_recording_root(), videos / "Brivon");
    EXPECT_TRUE(fs::is_directory(videos / "Brivon"));

    // A Videos folder that is named but missing cannot be had.
    home_.set_user_dirs(home_.home() / "Gone", documents, false);
    EXPECT_EQ(primary_recording_root(), documents / "Brivon");

    // $HOME is how xdg-user-dirs switches a folder off.
    home_.set_user_dirs(home_.home(), documents);
    EXPECT_EQ(primary_recording_root(), documents / "Brivon");

    fs::remove(home_.config_home() / "user-dirs.dirs");
    EXPECT_EQ(primary_recording_root(), home_.home() / "Brivon");
}

TEST_F(LayoutTest, VideosThatCannotHoldBrivonFailsWithoutTryingDocuments) {
    const auto videos = home_.home() / "Videos";
    const auto documents = home_.home() / "Documents";
    home_.set_user_dirs(videos, documents);
    write_file(videos / "Brivon", "a file where the folder should be");
    const auto root = primary_recording_root();
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().text, "The recording folder could not be opened.");
    EXPECT_FALSE(fs::exists(documents / "Brivon"));
    EXPECT_EQ(artwork_folder(kArtwork).error().text, "The recording folder could not be opened.");
    EXPECT_TRUE(recording_roots().empty());
    EXPECT_EQ(existing_recording_roots().error().text, "The recording folder could not be opened.");
}

TEST_F(LayoutTest, LegacyRootIsListedAfterThePrimaryOnlyAsARealFolder) {
    home_.set_user_dirs(home_.home() / "Videos", std::nullopt);
    const auto primary = home_.home() / "Videos" / "Brivon";
    const auto legacy = app_data_dir() / "recordings";

    EXPECT_EQ(recording_roots(), std::vector<fs::path>{primary});

    fs::create_directories(legacy);
    EXPECT_EQ(recording_roots(), (std::vector<fs::path>{primary, legacy}));
    EXPECT_EQ(existing_recording_roots(), (std::vector<fs::path>{fs::canonical(primary), fs::canonical(legacy)}));

    // A symbolic link stands where the refused junction would.
    fs::remove(legacy);
    const auto elsewhere = home_.home() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, legacy);
    EXPECT_EQ(recording_roots(), std::vector<fs::path>{primary});

    // Artwork folders are only ever created under the primary root.
    EXPECT_EQ(artwork_folder(kArtwork), primary / kArtwork);
    EXPECT_FALSE(fs::exists(elsewhere / kArtwork));
}

TEST_F(LayoutTest, TwoNamesOfOneRootAreOneExistingRoot) {
    const auto videos = home_.home() / "Videos";
    home_.set_user_dirs(videos, std::nullopt);
    const auto legacy = app_data_dir() / "recordings";
    fs::create_directories(legacy);
    fs::create_directory_symlink(legacy, videos / "Brivon");
    EXPECT_EQ(recording_roots(), (std::vector<fs::path>{videos / "Brivon", legacy}));
    EXPECT_EQ(existing_recording_roots(), std::vector<fs::path>{fs::canonical(legacy)});
}

TEST_F(LayoutTest, ArtworkFolderRefusesInvalidIdsAndCreatesNothing) {
    home_.set_user_dirs(home_.home() / "Videos", std::nullopt);
    for (const std::string id :
         {"../x", "", "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5", "0b5e7c1a/2f3d-4e5f-8a9b-0c1d2e3f4a5b"}) {
        const auto folder = artwork_folder(id);
        ASSERT_FALSE(folder) << id;
        EXPECT_EQ(folder.error().text, "Artwork not found.");
    }
    EXPECT_FALSE(fs::exists(home_.home() / "Videos" / "Brivon"));
    EXPECT_EQ(artwork_folder(kArtwork), home_.home() / "Videos" / "Brivon" / kArtwork);
    EXPECT_TRUE(fs::is_directory(home_.home() / "Videos" / "Brivon" / kArtwork));
}

TEST_F(LayoutTest, FilesBesideAClip) {
    const fs::path clip = "/r/Brivon/" + kArtwork + "/1718000000000.mp4";
    EXPECT_EQ(take_facts_path(clip), "/r/Brivon/" + kArtwork + "/1718000000000.json");
    EXPECT_EQ(upload_copy_path(clip), "/r/Brivon/" + kArtwork + "/upload-1718000000000.mp4");
    EXPECT_EQ(upload_copy_path("/r/" + kArtwork + "/"), "/r/" + kArtwork + "/upload-segment.mp4");
    EXPECT_EQ(seal_path(clip),
              home_.data_home() / "art.brivon.recorder" / "seals" / kArtwork / "1718000000000.mp4.seal.json");

    EXPECT_FALSE(seal_path("/r/Brivon/not-an-artwork/1718000000000.mp4"));
    EXPECT_FALSE(seal_path("/r/Brivon/" + kArtwork + "/\xff.mp4"));
    EXPECT_FALSE(seal_path("/r/Brivon/" + kArtwork + "-/1.mp4"));
}

TEST_F(LayoutTest, ListClipFilesKeepsClipsInStartOrderAndLeavesOutTheRecording) {
    const auto folder = home_.home() / kArtwork;
    for (const std::string name : {"30.mp4", "1718000000000.mp4", "timelapse-process.mp4", "upload-30.mp4", "notes.mp4",
                                   "+5.mp4", "20.json", "20.mp4", "\xfe\xff.mp4"}) {
        write_file(folder / name, "x");
    }
    const auto clips = list_clip_files(folder, folder / "30.mp4");
    std::vector<std::pair<std::string, std::uint64_t>> seen;
    for (const auto& clip : clips) seen.emplace_back(clip.path.filename().string(), clip.ms);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint64_t>>{
                        {"+5.mp4", 5}, {"20.mp4", 20}, {"1718000000000.mp4", 1718000000000}}));
    EXPECT_EQ(clips.front().path, folder / "+5.mp4");

    // Excluding compares the text byte for byte: another spelling of the
    // same file does not exclude it.
    EXPECT_EQ(list_clip_files(folder, home_.home() / "." / kArtwork / "30.mp4").size(), 4u);
    EXPECT_TRUE(list_clip_files(home_.home() / "missing", std::nullopt).empty());
}

TEST_F(LayoutTest, EqualStartTimesKeepTheDirectoryOrder) {
    const auto folder = home_.home() / kArtwork;
    write_file(folder / "0001.mp4", "x");
    write_file(folder / "1.mp4", "x");
    write_file(folder / "01.mp4", "x");
    std::vector<std::string> directory_order;
    for (const auto& entry : fs::directory_iterator(folder)) directory_order.push_back(entry.path().filename());
    std::vector<std::string> listed;
    for (const auto& clip : list_clip_files(folder, std::nullopt)) listed.push_back(clip.path.filename());
    EXPECT_EQ(listed, directory_order);
}

TEST_F(LayoutTest, FactsRoundTripThroughTheFileAndBadFilesReadAsMissing) {
    const auto clip = home_.home() / kArtwork / "1718000000000.mp4";
    fs::create_directories(clip.parent_path());
    EXPECT_FALSE(read_take_facts(clip));
    const TakeFacts facts{42, "app:chatgpt", true};
    ASSERT_TRUE(write_take_facts(clip, facts));
    EXPECT_EQ(testing::read_file(take_facts_path(clip)), R"({"seconds":42,"aiUse":"app:chatgpt","timelapse":true})");
    EXPECT_EQ(read_take_facts(clip), facts);
    // Replacing leaves no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(clip.parent_path()), fs::directory_iterator()), 1);

    write_file(take_facts_path(clip), R"({"seconds":4)");
    EXPECT_FALSE(read_take_facts(clip));
    // A pipe where the facts should be reads as missing, without waiting.
    fs::remove(take_facts_path(clip));
    ASSERT_EQ(::mkfifo(take_facts_path(clip).c_str(), 0600), 0);
    EXPECT_FALSE(read_take_facts(clip));
    fs::remove(take_facts_path(clip));
    EXPECT_FALSE(write_take_facts(home_.home() / "missing" / "1.mp4", facts));
}

}  // namespace
}  // namespace brivon::library
