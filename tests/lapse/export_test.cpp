// Exporting the artwork's time-lapse: the end card's facts, the suggested
// name, and whole exports into a folder the "person" chose, declined,
// cancelled or refused.

#include "lapse/export.hpp"

#include <gtest/gtest.h>

#include "lapse_test_support.hpp"
#include "library/take_facts.hpp"
#include "media/lapse_export.hpp"
#include "media_files.hpp"
#include "seal/sealing.hpp"
#include "support/temp_dir.hpp"

namespace brivon::lapse {
namespace {

namespace fs = std::filesystem;
using namespace brivon::lapse::testing;
using brivon::testing::RecordedEvents;
using library::TakeFacts;

const std::string kClean = "No AI assistants seen";

TEST(ExportCard, FactLinesFollowTheClips) {
    const auto facts = [](std::uint64_t seconds, std::optional<std::string> ai, bool recovered = false) {
        return std::optional<TakeFacts>(TakeFacts{seconds, std::move(ai), false, recovered});
    };
    const struct {
        const char* what;
        std::vector<std::optional<TakeFacts>> clips;
        std::vector<std::string> lines;
    } cases[] = {
        {"three clean clips",
         {facts(3600, "clear"), facts(2700, "clear"), facts(1800, "input:unchecked")},
         {"2.3 hours recorded", "3 sealed clips", kClean}},
        {"one clip flagged for an assistant",
         {facts(3600, "clear"), facts(3600, "app:chatgpt"), facts(3600, "clear")},
         {"3 hours recorded", "3 sealed clips"}},
        {"machine-made input", {facts(600, "input:synthetic,path:linear")}, {"10 minutes recorded", "1 sealed clip"}},
        {"nothing noted", {facts(90, std::nullopt)}, {"2 minutes recorded", "1 sealed clip"}},
        {"a recovered clip", {facts(30, "clear", true)}, {"Under a minute recorded", "1 sealed clip"}},
        {"facts unreadable", {facts(3600, "clear"), std::nullopt}, {"1 hour recorded", "2 sealed clips"}},
        {"an unknown signal", {facts(60, "clear,app:newtool")}, {"1 minute recorded", "1 sealed clip"}},
    };
    for (const auto& c : cases) EXPECT_EQ(end_card_lines(c.clips), c.lines) << c.what;
}

TEST(ExportCard, SuggestedNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"Harbour at dusk", "Harbour at dusk.mp4"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j.mp4"},
        {"..", "Time-lapse.mp4"},
        {"  .hidden  ", "hidden.mp4"},
        {"", "Time-lapse.mp4"},
        {"tab\there", "tab-here.mp4"},
        {"Étude №5", "Étude №5.mp4"},
        {std::string(150, 'x'), std::string(100, 'x') + ".mp4"},
    };
    for (const auto& [title, name] : cases) EXPECT_EQ(export_file_name(title), name) << title;
}

class ExportTest : public ::testing::Test {
public:
    void SetUp() override {
        for (const auto& [name, ai] : {std::pair{"1718000000100.mp4", "clear"},
                                       {"1718000000200.mp4", "clear"},
                                       {"1718000000300.mp4", "clear"}}) {
            make_clip(home_.artwork() / name, 45);
            ASSERT_TRUE(library::write_take_facts(home_.artwork() / name, TakeFacts{1200, ai, false, false}));
        }
    }

    Result<std::optional<ExportedLapse>> run(const SaveChooser& choose, std::uint32_t seconds = 15) {
        return export_artwork_lapse(locks_, {kArtwork, "Harbour at dusk", seconds, true}, std::nullopt, choose,
                                    control_, &events_);
    }

    LapseHome home_;
    BuildLocks locks_;
    ExportControl control_;
    RecordedEvents events_;
    brivon::testing::TempDir out_;
};

TEST_F(ExportTest, AnExportGoesWhereThePersonChose) {
    std::string suggested;
    const auto chosen = out_.path() / "harbour.mp4";
    const auto exported = run([&](const std::string& name) {
        suggested = name;
        return std::optional<fs::path>(chosen);
    });
    ASSERT_TRUE(exported) << exported.error().text;
    ASSERT_TRUE(*exported);
    EXPECT_EQ(suggested, "Harbour at dusk.mp4");
    EXPECT_EQ((*exported)->path, chosen);
    EXPECT_EQ((*exported)->seconds, 15u);
    EXPECT_EQ((*exported)->bytes, fs::file_size(chosen));
    const Json info = media::testing::ffprobe(chosen);
    ASSERT_FALSE(info.is_null());
    EXPECT_EQ(info["streams"][0]["nb_frames"], "225");
    // Nothing else is left in the folder, and progress reached the end.
    EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator{}), 1);
    bool finished = false;
    for (const auto& event : events_.events()) {
        if (event.name != "export-progress") continue;
        EXPECT_EQ(event.to_label, "main");
        EXPECT_EQ(event.payload["artworkId"], kArtwork);
        finished = event.payload["done"] == event.payload["total"];
    }
    EXPECT_TRUE(finished);
}

TEST_F(ExportTest, DeclinedCancelledOrRefusedExportsLeaveTheFolderAsItWas) {
    const auto existing = out_.path() / "kept.mp4";
    brivon::testing::write_file(existing, "an older video");

    // Declined: no answer, nothing written.
    const auto declined = run([](const std::string&) { return std::optional<fs::path>(); });
    ASSERT_TRUE(declined);
    EXPECT_FALSE(*declined);

    // Cancelled while it runs: the file it would replace stays.
    const auto cancelled = run(
        [&](const std::string&) {
            control_.cancel();
            return std::optional<fs::path>(existing);
        },
        60);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text, media::kExportCancelledText);
    EXPECT_EQ(brivon::testing::read_file(existing), "an older video");

    // A folder that is not there.
    const auto refused =
        run([&](const std::string&) { return std::optional<fs::path>(out_.path() / "missing" / "x.mp4"); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, kExportNotWrittenText);
    EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator{}), 1);

    // A second export while one waits for its dialog is refused.
    const auto busy = run([&](const std::string&) {
        const auto second = run([](const std::string&) { return std::optional<fs::path>(); });
        EXPECT_FALSE(second);
        if (!second) {
            EXPECT_EQ(second.error().text, kExportBusyText);
        }
        return std::optional<fs::path>();
    });
    ASSERT_TRUE(busy);
}

TEST_F(ExportTest, AClipChangedSinceItsSealIsNotExported) {
    RecordedEvents sealing;
    ASSERT_TRUE(seal::write_seal(home_.artwork() / "1718000000200.mp4", 3, sealing));
    make_clip(home_.artwork() / "1718000000200.mp4", 30);
    bool asked = false;
    const auto exported = run([&](const std::string&) {
        asked = true;
        return std::optional<fs::path>(out_.path() / "x.mp4");
    });
    ASSERT_FALSE(exported);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(fs::exists(out_.path() / "x.mp4"));
}

}  // namespace
}  // namespace brivon::lapse
