#include "watch/ai_use.hpp"

#include <gtest/gtest.h>

namespace brivon::watch {
namespace {

AiUseFacts watched() {
    AiUseFacts facts;
    facts.input_watched = true;
    return facts;
}

TEST(AiUseValue, Table) {
    struct Case {
        const char* what;
        void (*change)(AiUseFacts&);
        const char* value;
    };
    const Case cases[] = {
        {"nothing noticed, input watched", [](AiUseFacts&) {}, "clear"},
        {"input not watched", [](AiUseFacts& f) { f.input_watched = false; }, "input:unchecked"},
        {"two injected pointer events", [](AiUseFacts& f) { f.injected_pointer_events = 2; }, "clear"},
        {"three injected pointer events", [](AiUseFacts& f) { f.injected_pointer_events = 3; }, "input:synthetic"},
        {"nineteen injected key events", [](AiUseFacts& f) { f.injected_key_events = 19; }, "clear"},
        {"twenty injected key events", [](AiUseFacts& f) { f.injected_key_events = 20; }, "input:synthetic"},
        {"two straight strokes", [](AiUseFacts& f) { f.straight_strokes = 2; }, "clear"},
        {"three straight strokes", [](AiUseFacts& f) { f.straight_strokes = 3; }, "path:linear"},
        {"two far clicks", [](AiUseFacts& f) { f.far_clicks = 2; }, "clear"},
        {"three far clicks", [](AiUseFacts& f) { f.far_clicks = 3; }, "path:teleport"},
        {"apps are sorted among themselves",
         [](AiUseFacts& f) {
             f.apps_seen = {"openclaw", "chatgpt", "claude-code", "claude", "atlas"};
         },
         "app:atlas,app:chatgpt,app:claude,app:claude-code,app:openclaw"},
        {"the example",
         [](AiUseFacts& f) {
             f.apps_seen = {"chatgpt"};
             f.injected_key_events = 25;
             f.straight_strokes = 4;
         },
         "app:chatgpt,input:synthetic,path:linear"},
        {"app before input:unchecked before path:linear",
         [](AiUseFacts& f) {
             f.apps_seen = {"codex"};
             f.input_watched = false;
             f.straight_strokes = 3;
         },
         "app:codex,input:unchecked,path:linear"},
        {"every signal",
         [](AiUseFacts& f) {
             f.apps_seen = {"comet"};
             f.input_watched = false;
             f.injected_pointer_events = 3;
             f.straight_strokes = 3;
             f.far_clicks = 3;
         },
         "app:comet,input:synthetic,input:unchecked,path:linear,path:teleport"},
    };
    for (const Case& c : cases) {
        AiUseFacts facts = watched();
        c.change(facts);
        const std::string value = ai_use_value(facts);
        EXPECT_EQ(value, c.value) << c.what;
        EXPECT_TRUE(ai_use_accepted(value)) << c.what;
    }
}

TEST(AiUseAccepted, Table) {
    const std::pair<std::string, bool> cases[] = {
        {"clear", true},
        {"app:claude-code,input:synthetic", true},
        {"a_b:0-9", true},
        {"", false},
        {std::string(500, 'a'), true},
        {std::string(501, 'a'), false},
        {"App:chatgpt", false},
        {"app:chat gpt", false},
        {"app;x", false},
        {"app:\xc3\xa9", false},
        {std::string("app\0x", 5), false},
    };
    for (const auto& [value, accepted] : cases) EXPECT_EQ(ai_use_accepted(value), accepted) << value;
}

}  // namespace
}  // namespace brivon::watch
