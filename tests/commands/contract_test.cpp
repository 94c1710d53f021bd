// The backend against the one declaration of the page-backend contract
// (src/commands/contract.json): the command table, every argument decoder,
// the writers of every answer record, the events and the error codes the
// page branches on. Answers and events met by the other tests are checked
// against it as they pass (support/dispatch.hpp, support/recorded_events.hpp).

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "capture/window_list.hpp"
#include "commands/command_specs.hpp"
#include "core/event_sink.hpp"
#include "lapse/artwork_lapse.hpp"
#include "library/takes.hpp"
#include "media/lapse_export.hpp"
#include "recorder/active_recording.hpp"
#include "recorder/recorder.hpp"
#include "support/contract.hpp"
#include "sync/segment_prepare.hpp"
#include "updates/updater.hpp"

namespace brivon {
namespace {

using testing::Contract;

std::string_view mode_name(commands::Mode mode) {
    switch (mode) {
        case commands::Mode::Direct:
            return "direct";
        case commands::Mode::Background:
            return "background";
        case commands::Mode::Transfer:
            return "transfer";
    }
    return "?";
}

TEST(Contract, DeclaresEveryCommandOfTheTableWithItsMode) {
    const auto& declared = Contract::get().commands();
    std::set<std::string> table;
    for (const auto& command : commands::kAllCommands) {
        table.insert(std::string(command.name));
        ASSERT_TRUE(declared.contains(command.name)) << command.name << " is not declared";
        EXPECT_EQ(declared[std::string(command.name)]["mode"], mode_name(command.mode)) << command.name;
    }
    for (const auto& [name, _] : declared.items()) EXPECT_TRUE(table.contains(name)) << name << " is not in the table";
}

// Each command's decoder accepts the declared arguments and exactly the
// variations the declaration allows: a missing or null optional key, and
// nothing of another type.
TEST(Contract, DecodersTakeWhatIsDeclaredAndNothingElse) {
    std::size_t cases = 0;
    for (const auto& command : commands::kAllCommands) {
        for (const auto& c : Contract::get().argument_cases(command.name)) {
            const auto refused = command.check(c.args);
            EXPECT_EQ(!refused.has_value(), c.accepted)
                << command.name << ", " << c.what << ": " << c.args.dump()
                << (refused ? " refused at " + refused->key : std::string(" accepted"));
            ++cases;
        }
    }
    EXPECT_GT(cases, 200u);
}

void expect_fits(std::string_view type, const Json& value) {
    const auto why = Contract::get().mismatch(type, value);
    EXPECT_FALSE(why.has_value()) << type << ": " << why.value_or("") << "\n" << value.dump();
}

// The records the backend writes, with their optional parts present and
// absent: the declared types say null exactly where the writers may.
TEST(Contract, AnswerWritersKeepTheDeclaredTypes) {
    capture::WindowRecord window{7, "Krita", "harbour.kra", 1600, 1000, std::nullopt};
    expect_fits("WindowRecord[]", capture::window_list_json({window}));
    window.thumbnail = "data:image/jpeg;base64,AA==";
    expect_fits("WindowRecord[]", capture::window_list_json({window}));

    recorder::ActiveRecording running;
    running.artwork_id = "3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e";
    running.title = "Harbour";
    running.take = 2;
    running.started_at = 1'718'000'000'000;
    expect_fits("RecordingRecord", recorder::active_recording_json(running));
    running.shot = "data:image/jpeg;base64,AA==";
    running.paused_at = 1'718'000'010'000;
    expect_fits("RecordingRecord", recorder::active_recording_json(running));

    library::TakeEntry take;
    take.artwork_id = running.artwork_id;
    take.path = "/home/a/Videos/Brivon/x/1.mp4";
    expect_fits("TakeEntry", take.to_json());
    take.seconds = 42;
    take.ai_use = "clear";
    take.integrity = seal::Integrity::Changed;
    expect_fits("TakeEntry", take.to_json());
    take.integrity = seal::Integrity::Unconfirmed;
    expect_fits("TakeEntry", take.to_json());

    sync::PreparedSegment segment;
    segment.upload_path = "/tmp/x.mp4";
    expect_fits("PreparedSegment", segment.to_json());
    segment.ai_use = "app:claude";
    expect_fits("PreparedSegment", segment.to_json());

    lapse::ArtworkLapse lapse;
    lapse.path = "/tmp/timelapse.mp4";
    lapse.takes = {"1.mp4", "2.mp4"};
    expect_fits("ArtworkLapse", lapse.to_json());

    for (const char* phase : {"save", "read", "lapse", "up"}) {
        expect_fits("ProgressPayload", Progress{phase, 1, 4, 1000, 3}.to_json());
    }
}

// Every event the backend sends by name is declared, and nothing is
// declared that nothing sends (the chooser's own confirmation aside).
TEST(Contract, DeclaresTheEventsTheBackendSends) {
    const std::set<std::string> sent{std::string(kRecorderProgressEvent),
                                     std::string(recorder::kRecorderErrorEvent),
                                     std::string(updates::kUpdateProgressEvent),
                                     "tray-action",
                                     "shortcut",
                                     "chooser-refresh",
                                     "chooser-closed",
                                     "chooser-confirm",
                                     "export-progress"};
    std::set<std::string> declared;
    for (const auto& [name, _] : Contract::get().events().items()) declared.insert(name);
    EXPECT_EQ(declared, sent);
}

// The codes the page branches on are the ones these failures carry.
TEST(Contract, DeclaredErrorCodesAreTheBackendsOwn) {
    const std::map<std::string, Failure> owners{
        {"window-gone", recorder::kWindowGoneText},     {"screen-access", capture::kScreenAccessText},
        {"seal-failed", recorder::kCouldNotSealText},   {"not-finalized", recorder::kNotFinalizedText},
        {"no-windows", capture::kWindowsNotListedText}, {"window-closed", recorder::kWindowClosedText},
        {"disk-full", recorder::kDiskFullText},         {"export-cancelled", media::kExportCancelledText},
    };
    for (const auto& [code, _] : Contract::get().errors().items()) {
        const auto found = owners.find(code);
        ASSERT_NE(found, owners.end()) << code << " names no failure of the backend";
        EXPECT_EQ(found->second.code, code);
    }
}

}  // namespace
}  // namespace brivon
