// The tray menu built from the panel's model, through the real argument
// decoder, against the rules of what appears when.

#include "shell/tray_menu.hpp"

#include <gtest/gtest.h>

#include "commands/command_specs.hpp"

namespace brivon::shell {
namespace {

// One line per menu: "id:text", "(off)" for disabled items, "{accelerator}",
// "[x]"/"[ ]" for check items, "---" for separators and ">[...]" for a
// submenu's entries.
std::string render(const MenuDescription& menu) {
    std::string out;
    for (const auto& entry : menu) {
        if (!out.empty()) out += " | ";
        switch (entry.kind) {
            case MenuEntry::Kind::Separator:
                out += "---";
                continue;
            case MenuEntry::Kind::Check:
                out += entry.checked ? "[x]" : "[ ]";
                break;
            default:
                break;
        }
        out += entry.id + ":" + entry.text;
        if (!entry.enabled) out += "(off)";
        if (!entry.accelerator.empty()) out += "{" + entry.accelerator + "}";
        if (entry.kind == MenuEntry::Kind::Submenu) out += ">[" + render(entry.children) + "]";
    }
    return out;
}

const std::string kA = "0123456789abcdef0123456789ABCDEF-abc";  // 36, well formed
const std::string kB = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";  // 36, well formed
const std::string k35 = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeee";  // 35
const std::string kG = "gaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";  // a non-hexadecimal letter

const std::string kTail = " | --- | web:Manage library | --- | quit:Quit Brivon{CmdOrCtrl+Q}";
const std::string kOpen = "open:Open Brivon | --- | ";
const std::string kEmptyRecord = "record:Record>[new:New artwork\u2026]";

Json artwork(const std::string& id, const std::string& title) { return Json{{"id", id}, {"title", title}}; }

struct Case {
    const char* name;
    Json model;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TrayMenuTest : public ::testing::TestWithParam<Case> {};

TEST_P(TrayMenuTest, BuildsTheMenuOfTheModel) {
    const Case& c = GetParam();
    const auto decoded = commands::decode_tray_menu(Json{{"model", c.model}});
    ASSERT_TRUE(decoded.has_value()) << decoded.error().key;
    EXPECT_EQ(render(build_tray_menu(decoded->model)), c.expected);
}

const Json kRecording = {{"title", "Harbour"}, {"detail", "Clip 2 \u00B7 Krita"}, {"paused", false}};

// Macro arguments would split at the commas inside braces, so the table
// stands outside the macro.
const std::vector<Case> kCases{
    Case{"Empty", Json::object(), kOpen + kEmptyRecord + kTail},
    Case{"AllNull",
         {{"recording", nullptr},
          {"resume", nullptr},
          {"selectedId", nullptr},
          {"artworks", nullptr},
          {"notes", nullptr},
          {"retry", nullptr},
          {"unknown", 5}},
         kOpen + kEmptyRecord + kTail},
    Case{"RecordingHidesEverythingElse",
         {{"recording", kRecording},
          {"resume", artwork(kA, "Harbour")},
          {"selectedId", kA},
          {"artworks", Json::array({artwork(kA, "Harbour")})}},
         "info:Recording \u00B7 Harbour(off) | info-detail:Clip 2 \u00B7 Krita(off) | --- | " + kOpen +
             "pause:Pause{Ctrl+Alt+P} | stop:Stop{Ctrl+Alt+R} | --- | discard:Delete this clip\u2026" + kTail},
    Case{"PausedRecordingWithoutDetail",
         {{"recording", {{"title", "Harbour"}, {"detail", ""}, {"paused", true}}}},
         "info:Paused \u00B7 Harbour(off) | --- | " + kOpen +
             "pause:Resume{Ctrl+Alt+P} | stop:Stop{Ctrl+Alt+R} | --- | discard:Delete this clip\u2026" + kTail},
    Case{"ResumeItem",
         {{"resume", artwork(kA, "Harbour")}},
         kOpen + "resume:" + kA + ":Resume Harbour{Ctrl+Alt+R} | " + kEmptyRecord + kTail},
    Case{"ResumeWithShortIdIsLeftOut", {{"resume", artwork(k35, "Harbour")}}, kOpen + kEmptyRecord + kTail},
    Case{"OnlyWellFormedArtworks",
         {{"artworks", {artwork(kG, "Bad"), artwork(kA, "Harbour")}}},
         kOpen + "record:Record>[new:New artwork\u2026 | --- | [ ]record:" + kA + ":Harbour]" + kTail},
    Case{"NoWellFormedArtworkMeansNoSeparator",
         {{"artworks", Json::array({artwork(k35, "Bad")})}},
         kOpen + kEmptyRecord + kTail},
    Case{"SelectedArtworkIsCheckedAndScreenOffered",
         {{"selectedId", kB}, {"artworks", {artwork(kA, "Harbour"), artwork(kB, "Dunes")}}},
         kOpen + "record:Record>[new:New artwork\u2026 | --- | [ ]record:" + kA + ":Harbour | [x]record:" + kB +
             ":Dunes] | screen:Record another window\u2026" + kTail},
    Case{"SelectedButNotListedChecksNothing",
         {{"selectedId", kB}, {"artworks", Json::array({artwork(kA, "Harbour")})}},
         kOpen + "record:Record>[new:New artwork\u2026 | --- | [ ]record:" + kA +
             ":Harbour] | screen:Record another window\u2026" + kTail},
    Case{"MalformedSelectionOffersNoScreen", {{"selectedId", k35}}, kOpen + kEmptyRecord + kTail},
    Case{"SelectionComparedByteForByte",
         {{"selectedId", "0123456789ABCDEF0123456789ABCDEF-abc"}, {"artworks", Json::array({artwork(kA, "H")})}},
         kOpen + "record:Record>[new:New artwork\u2026 | --- | [ ]record:" + kA +
             ":H] | screen:Record another window\u2026" + kTail},
    Case{"MalformedRetriesStillSeparate",
         {{"retry", Json::array({artwork(k35, "Bad")})}},
         kOpen + kEmptyRecord + " | ---" + kTail},
    Case{"NotesAreDisabledAndNumbered",
         {{"notes", Json::array({"Waiting to upload Harbour", "Offline"})}},
         kOpen + kEmptyRecord + " | --- | note:0:Waiting to upload Harbour(off) | note:1:Offline(off)" + kTail},
    Case{"NotesThenRetries",
         {{"notes", Json::array({"Waiting"})}, {"retry", {artwork(kA, "Harbour"), artwork(kG, "Bad")}}},
         kOpen + kEmptyRecord + " | --- | note:0:Waiting(off) | retry:" + kA + ":Retry Harbour" + kTail},
    Case{"NotesWhileRecording",
         {{"recording", kRecording}, {"notes", Json::array({"Waiting"})}},
         "info:Recording \u00B7 Harbour(off) | info-detail:Clip 2 \u00B7 Krita(off) | --- | " + kOpen +
             "pause:Pause{Ctrl+Alt+P} | stop:Stop{Ctrl+Alt+R} | --- | discard:Delete this clip\u2026 | --- | "
             "note:0:Waiting(off)" +
             kTail}};

INSTANTIATE_TEST_SUITE_P(Models, TrayMenuTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(TrayModelTest, MalformedModelsAreArgumentErrors) {
    const Json without_paused = {{"model", {{"recording", {{"title", "H"}, {"detail", ""}}}}}};
    const Json without_id = {{"model", {{"artworks", Json::array({{{"title", "H"}}})}}}};
    const Json not_an_object = {{"model", "x"}};
    const auto a = commands::decode_tray_menu(without_paused);
    const auto b = commands::decode_tray_menu(without_id);
    const auto c = commands::decode_tray_menu(not_an_object);
    ASSERT_FALSE(a.has_value());
    ASSERT_FALSE(b.has_value());
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(a.error().key, "model.recording.paused");
    EXPECT_EQ(b.error().key, "model.artworks[0].id");
    EXPECT_EQ(c.error().key, "model");
}

TEST(TrayIconStateTest, FollowsTheModelsRecording) {
    const struct {
        const char* name;
        Json model;
        TrayIconState state;
    } cases[] = {
        {"empty", Json::object(), TrayIconState::Idle},
        {"no recording, other keys",
         {{"recording", nullptr}, {"notes", Json::array({"Waiting"})}},
         TrayIconState::Idle},
        {"recording", {{"recording", kRecording}}, TrayIconState::Recording},
        {"paused", {{"recording", {{"title", "H"}, {"detail", ""}, {"paused", true}}}}, TrayIconState::Paused},
        {"recording with a resume artwork",
         {{"recording", kRecording}, {"resume", artwork(kA, "Harbour")}},
         TrayIconState::Recording},
    };
    for (const auto& c : cases) {
        const auto decoded = commands::decode_tray_menu(Json{{"model", c.model}});
        ASSERT_TRUE(decoded.has_value()) << c.name;
        EXPECT_EQ(tray_icon_state(decoded->model), c.state) << c.name;
    }
}

TEST(ArtworkIdTest, ShapeIsThirtySixHexDigitsOrDashes) {
    EXPECT_TRUE(is_well_formed_artwork_id(kA));
    EXPECT_TRUE(is_well_formed_artwork_id(std::string(36, '-')));
    EXPECT_FALSE(is_well_formed_artwork_id(k35));
    EXPECT_FALSE(is_well_formed_artwork_id(kA + "0"));
    EXPECT_FALSE(is_well_formed_artwork_id(kG));
    EXPECT_FALSE(is_well_formed_artwork_id(""));
}

}  // namespace
}  // namespace brivon::shell
