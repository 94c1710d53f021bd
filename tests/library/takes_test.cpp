// Listing takes and the gate for clip paths, against real files in a
// private home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/paths.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "library/takes.hpp"
#include "seal/sealing.hpp"
#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"

namespace brivon::library {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

const std::string kArtworkA = "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kArtworkB = "7d1c0e2f-aaaa-4bbb-8ccc-0123456789ab";

class TakesTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_.set_user_dirs(home_.home() / "Videos", std::nullopt);
        root_ = home_.home() / "Videos" / "Brivon";
    }

    // A clip with content (an MP4 file-type box, then text), optionally
    // with facts and a seal.
    fs::path make_clip(const fs::path& folder, const std::string& name, std::optional<TakeFacts> facts = {},
                       bool sealed = false) {
        const auto clip = folder / name;
        write_file(clip, testing::mp4_like("clip " + name));
        if (facts) write_take_facts(clip, *facts);
        if (sealed) {
            testing::RecordedEvents events;
            EXPECT_TRUE(seal::write_seal(clip, facts ? facts->seconds : 0, events));
        }
        return clip;
    }

    TempHome home_;
    fs::path root_;
};

Json listed(const std::optional<std::string>& artwork, const std::optional<fs::path>& recording = {}) {
    const auto takes = list_takes(artwork, recording);
    EXPECT_TRUE(takes);
    Json out = Json::array();
    if (takes) {
        for (const auto& take : *takes) out.push_back(take.to_json());
    }
    return out;
}

TEST_F(TakesTest, ListsEveryArtworkWithFactsAndIntegrity) {
    const auto a = root_ / kArtworkA;
    const auto b = root_ / kArtworkB;
    make_clip(a, "1718000000200.mp4", TakeFacts{12, "app:chatgpt,input:synthetic", false}, true);
    make_clip(a, "1718000000100.mp4", TakeFacts{7, "App:Upper", true}, true);
    make_clip(b, "1718000000300.mp4");  // no facts, no seal
    // Saved from an interrupted recording: facts that say so, no seal.
    make_clip(b, "1718000000400.mp4", TakeFacts{3, std::nullopt, false, true});
    write_file(a / "timelapse-process.mp4", "lapse");
    write_file(a / "upload-1718000000100.mp4", "copy");
    write_file(root_ / "not-an-artwork" / "1.mp4", "x");
    write_file(root_ / (kArtworkA.substr(0, 35) + "g") / "1.mp4", "x");
    write_file(root_ / "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5c", "a file, not a folder");

    const Json all = listed(std::nullopt);
    ASSERT_EQ(all.size(), 4u) << all.dump();
    // Folders come in the directory's order; within one, by start time.
    Json a_only = Json::array();
    for (const auto& take : all) {
        if (take["artworkId"] == kArtworkA) a_only.push_back(take);
    }
    ASSERT_EQ(a_only.size(), 2u);
    EXPECT_EQ(
        to_compact_text(a_only[0]),
        R"({"artworkId":")" + kArtworkA + R"(","path":")" + (a / "1718000000100.mp4").string() +
            R"(","recordedAt":1718000000100,"seconds":7,"sealed":true,"integrity":"ok","aiUse":null,"recovered":false})");
    EXPECT_EQ(a_only[1]["recordedAt"], 1718000000200u);
    EXPECT_EQ(a_only[1]["aiUse"], "app:chatgpt,input:synthetic");
    EXPECT_EQ(a_only[1]["seconds"], 12u);

    const Json only_b = listed(kArtworkB);
    ASSERT_EQ(only_b.size(), 2u);
    EXPECT_EQ(to_compact_text(only_b[0]),
              R"({"artworkId":")" + kArtworkB + R"(","path":")" + (b / "1718000000300.mp4").string() +
                  R"(","recordedAt":1718000000300,"seconds":null,"sealed":false,"integrity":"ok","aiUse":null,)"
                  R"("recovered":false})");
    // A reader tells the recovered take from a sealed one, and from one
    // whose record says nothing.
    EXPECT_EQ(only_b[1]["sealed"], false);
    EXPECT_EQ(only_b[1]["integrity"], "ok");
    EXPECT_EQ(only_b[1]["recovered"], true);
}

// Only files that are MP4 files count as takes: whatever else carries a
// clip's name is left out, so the panel never offers it as a recording.
TEST_F(TakesTest, FilesNamedLikeClipsThatAreNoClipsAreLeftOut) {
    const auto folder = root_ / kArtworkA;
    const auto clip = make_clip(folder, "1718000000100.mp4");
    fs::create_directories(folder / "1718000000200.mp4");
    ASSERT_EQ(::mkfifo((folder / "1718000000300.mp4").c_str(), 0600), 0);
    write_file(folder / "1718000000400.mp4", "a text file");
    write_file(folder / "1718000000500.mp4", "");
    fs::create_symlink(clip, folder / "1718000000600.mp4");
    write_file(folder / "1718000000700.mp4", std::string("\0\0\0\x10"
                                                         "ftyp",
                                                         8));  // cut inside its first box

    const Json all = listed(kArtworkA);
    ASSERT_EQ(all.size(), 2u) << all.dump();
    EXPECT_EQ(all[0]["path"], clip.string());
    EXPECT_EQ(all[1]["recordedAt"], 1718000000700u);
}

TEST_F(TakesTest, ArtworkIdIsMatchedExactlyAndInvalidIdsCreateNothing) {
    make_clip(root_ / kArtworkA, "1.mp4");
    std::string upper = kArtworkA;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(listed(upper), Json::array());
    EXPECT_EQ(listed(kArtworkA).size(), 1u);

    fs::remove_all(home_.home() / "Videos" / "Brivon");
    const auto refused = list_takes("../../etc/passwd-and-more-to-36-byte", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Artwork not found.");
    EXPECT_FALSE(fs::exists(root_));  // not even the root was created
}

TEST_F(TakesTest, LegacyRootIsListedAfterThePrimaryAndTheRecordingIsLeftOut) {
    const auto legacy = app_data_dir() / "recordings";
    const auto old_clip = make_clip(legacy / kArtworkA, "1000.mp4");
    const auto new_clip = make_clip(root_ / kArtworkA, "2000.mp4");
    const auto recording = make_clip(root_ / kArtworkA, "3000.mp4");

    const Json all = listed(std::nullopt, recording);
    ASSERT_EQ(all.size(), 2u) << all.dump();
    EXPECT_EQ(all[0]["path"], new_clip.string());
    EXPECT_EQ(all[1]["path"], old_clip.string());
    EXPECT_EQ(listed(std::nullopt).size(), 3u);
}

TEST_F(TakesTest, EmptyLibraryIsAnEmptyList) { EXPECT_EQ(listed(std::nullopt), Json::array()); }

TEST_F(TakesTest, GateLetsOnlyClipsOfArtworkFoldersThrough) {
    const auto folder = root_ / kArtworkA;
    const auto clip = make_clip(folder, "1718000000000.mp4");
    make_clip(folder, "+5.mp4");
    make_clip(folder, "12345678901234567.mp4");
    make_clip(folder / kArtworkB, "1.mp4");  // one level too deep
    make_clip(root_ / "not-an-artwork-folder-but-36-bytes-x", "1.mp4");
    make_clip(root_, "2.mp4");  // directly in the root
    const auto outside = home_.home() / "outside" / kArtworkA;
    make_clip(outside, "1.mp4");
    fs::create_directory_symlink(outside, root_ / kArtworkB);  // leads out of the roots
    fs::create_symlink(outside / "1.mp4", folder / "9.mp4");
    std::string upper = kArtworkA;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const Failure text{"open-failed", "That segment could not be opened."};
    struct Case {
        std::string path;
        std::optional<fs::path> resolved;
    };
    const Case cases[] = {
        {clip.string(), clip},
        {(folder / ".." / kArtworkA / "1718000000000.mp4").string(), clip},
        {(root_ / "." / kArtworkA / "1718000000000.mp4").string(), clip},
        {(folder / "+5.mp4").string(), std::nullopt},
        {(folder / "12345678901234567.mp4").string(), std::nullopt},
        {(folder / kArtworkB / "1.mp4").string(), std::nullopt},
        {(root_ / "not-an-artwork-folder-but-36-bytes-x" / "1.mp4").string(), std::nullopt},
        {(root_ / "2.mp4").string(), std::nullopt},
        {(outside / "1.mp4").string(), std::nullopt},
        {(root_ / kArtworkB / "1.mp4").string(), std::nullopt},
        {(folder / "9.mp4").string(), std::nullopt},
        {(root_ / upper / "1718000000000.mp4").string(), std::nullopt},
        {(folder / "1718000000001.mp4").string(), std::nullopt},  // missing
        {(folder / "1718000000000.mp4").string() + std::string(1, '\0') + "x", std::nullopt},
        {folder.string(), std::nullopt},
        {"1718000000000.mp4", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_take_path(c.path, text, {});
        if (c.resolved) {
            EXPECT_EQ(resolved, *c.resolved) << c.path;
        } else {
            ASSERT_FALSE(resolved) << c.path;
            EXPECT_EQ(resolved.error().text, text) << c.path;
        }
    }
}

TEST_F(TakesTest, GateRefusesTheClipBeingRecordedByAnyName) {
    const auto clip = make_clip(root_ / kArtworkA, "1718000000000.mp4");
    const auto other = make_clip(root_ / kArtworkA, "1718000000001.mp4");
    const CurrentClip recording = [&] { return std::optional<fs::path>(root_ / "." / kArtworkA / clip.filename()); };
    const auto refused = resolve_take_path(clip.string(), kOpenTakeText, recording);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "That segment is still recording.");
    EXPECT_EQ(resolve_take_path(other.string(), kOpenTakeText, recording), other);
    const auto removed = remove_take(clip.string(), recording);
    EXPECT_EQ(removed.error().text, "That segment is still recording.");
    EXPECT_TRUE(fs::exists(clip));
}

TEST_F(TakesTest, LegacyRootClipsPassTheGate) {
    const auto clip = make_clip(app_data_dir() / "recordings" / kArtworkA, "1000.mp4");
    EXPECT_EQ(resolve_take_path(clip.string(), kOpenTakeText, {}), fs::canonical(clip));
}

TEST_F(TakesTest, RemoveDeletesTheClipAndWhatBelongsToIt) {
    const auto folder = root_ / kArtworkA;
    const auto clip = make_clip(folder, "1718000000000.mp4", TakeFacts{3, std::nullopt, false}, true);
    write_file(upload_copy_path(clip), "copy");
    write_file(folder / "timelapse-process.mp4", "lapse");
    const auto seal_file = *seal_path(clip);
    ASSERT_TRUE(fs::exists(seal_file));
    const auto upload_record = seal_file.parent_path() / (clip.filename().string() + ".upload.json");
    write_file(upload_record, "{}");

    ASSERT_TRUE(remove_take(clip.string(), {}));
    for (const auto& gone : {clip, take_facts_path(clip), upload_copy_path(clip), seal_file, upload_record}) {
        EXPECT_FALSE(fs::exists(gone)) << gone;
    }
    EXPECT_TRUE(fs::exists(folder / "timelapse-process.mp4"));

    // Without any of its companions a clip is still removed.
    const auto bare = make_clip(folder, "1718000000001.mp4");
    EXPECT_TRUE(remove_take(bare.string(), {}));
    EXPECT_FALSE(fs::exists(bare));

    const auto again = remove_take(bare.string(), {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "That segment could not be removed.");
}

TEST_F(TakesTest, RefusedRemovalsTouchNothing) {
    const auto folder = root_ / kArtworkA;
    const auto plus = make_clip(folder, "+5.mp4", TakeFacts{1, std::nullopt, false});
    const auto outside = make_clip(home_.home() / "outside" / kArtworkA, "1.mp4", TakeFacts{1, std::nullopt, false});
    fs::create_directories(folder / "77.mp4");  // a folder with a clip name
    for (const auto& path : {plus, outside, folder / "77.mp4", folder / ".." / ".." / "Brivon"}) {
        const auto removed = remove_take(path.string(), {});
        ASSERT_FALSE(removed) << path;
        EXPECT_EQ(removed.error().text, "That segment could not be removed.");
    }
    EXPECT_TRUE(fs::exists(plus));
    EXPECT_TRUE(fs::exists(take_facts_path(plus)));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(take_facts_path(outside)));
    EXPECT_TRUE(fs::is_directory(folder / "77.mp4"));
}

TEST_F(TakesTest, RevealRefusesPathsOutsideTheRoots) {
    const auto outside = make_clip(home_.home() / "outside" / kArtworkA, "1.mp4");
    fs::create_directories(root_);
    for (const std::string& path : {outside.string(), (root_ / ".." / "x").string(), std::string("/etc/passwd"),
                                    std::string(""), (root_ / "missing").string()}) {
        const auto shown = reveal_recording(path);
        ASSERT_FALSE(shown) << path;
        EXPECT_EQ(shown.error().text, "That recording could not be shown.");
    }
}

}  // namespace
}  // namespace brivon::library
