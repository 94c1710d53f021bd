#include "recorder/active_recording.hpp"

#include <gtest/gtest.h>

namespace brivon::recorder {
namespace {

commands::StartRecordingArgs args_with(std::string title, std::string source, std::optional<std::string> shot) {
    commands::StartRecordingArgs args;
    args.artwork_id = "a";
    args.title = std::move(title);
    args.source = std::move(source);
    args.shot = std::move(shot);
    args.take = 3;
    args.started_at = 1700000000000;
    return args;
}

TEST(ActiveRecording, LimitsAreApplied) {
    // 83 three-byte characters and one more byte: 250 bytes, cut at 198.
    std::string title;
    for (int i = 0; i < 83; ++i) title += "\xE2\x80\x94";
    title += "a";
    const std::string source(301, 's');
    struct Case {
        std::optional<std::string> shot;
        bool kept;
    };
    const Case shots[] = {{std::nullopt, false},
                          {std::string(), false},
                          {std::string(1, 'x'), true},
                          {std::string(1'500'000, 'x'), true},
                          {std::string(1'500'001, 'x'), false}};
    for (const auto& c : shots) {
        const auto recording = make_active_recording(args_with(title, source, c.shot), "/x/1.mp4");
        EXPECT_EQ(recording.title.size(), 198u);
        EXPECT_EQ(recording.title, title.substr(0, 198));
        EXPECT_EQ(recording.source.size(), 300u);
        EXPECT_EQ(recording.shot.has_value(), c.kept) << (c.shot ? c.shot->size() : 0);
    }
    const auto short_title = make_active_recording(args_with("Study \xC3\xA9", "Krita \xE2\x80\x94 x", "s"), "/p");
    EXPECT_EQ(short_title.title, "Study \xC3\xA9");
    EXPECT_EQ(to_compact_text(active_recording_json(short_title)),
              R"({"artworkId":"a","title":"Study é","source":"Krita — x","shot":"s","take":3,)"
              R"("startedAt":1700000000000,"pausedMs":0,"pausedAt":null})");
}

TEST(ActiveRecording, PausedMsIsClamped) {
    EXPECT_EQ(clamp_paused_ms(-5), 0);
    EXPECT_EQ(clamp_paused_ms(7'000'000'000), 6'000'000'000);
    EXPECT_EQ(clamp_paused_ms(1234), 1234);
}

}  // namespace
}  // namespace brivon::recorder
