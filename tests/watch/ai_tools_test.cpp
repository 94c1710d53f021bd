#include "watch/ai_tools.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/raw_input.hpp"
#include "watch/process_scan.hpp"

namespace brivon::watch {
namespace {

std::string tool_of(std::vector<std::string> names, std::vector<std::string> paths = {}) {
    return std::string(match_ai_tool(ProcessNames{names, paths}).value_or("-"));
}

TEST(AiTools, Table) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> paths;
        const char* tool;
    };
    const Case cases[] = {
        {{"ChatGPT.EXE"}, {}, "chatgpt"},
        {{"chatgpt"}, {}, "chatgpt"},
        {{"CHATGPT"}, {}, "chatgpt"},
        {{"chatgpt.exe.exe"}, {}, "-"},
        {{"chatgpt-helper"}, {}, "-"},
        {{"mychatgpt.exe"}, {}, "-"},
        {{"Atlas.exe"}, {}, "atlas"},
        {{"ChatGPT Atlas.exe"}, {}, "atlas"},
        {{"chatgpt atlas"}, {}, "atlas"},
        {{"codex"}, {}, "codex"},
        {{"Comet.exe"}, {}, "comet"},
        {{"openclaw"}, {}, "openclaw"},
        {{"claude"}, {}, "claude"},
        {{"claude"}, {"/opt/Claude/claude"}, "claude"},
        {{"claude"}, {"/home/a/project/node_modules/.bin/claude"}, "claude-code"},
        {{"claude"}, {"/home/a/.local/share/claude-code/claude"}, "claude-code"},
        {{"claude"}, {"/usr/lib/npm/claude"}, "claude-code"},
        {{"claude"}, {"/home/a/nvm/v20/claude"}, "claude-code"},
        {{"claude"}, {"/home/a/NODE_MODULES/claude"}, "claude-code"},
        {{"claude.exe"}, {"c:/users/a/appdata/roaming/npm/claude.exe"}, "claude-code"},
        {{"claude"}, {"/home/a/npmx/claude"}, "claude"},
        // The name may come from any of the process's names, the path from
        // any of its paths.
        {{"node", "claude"}, {"/usr/bin/node", "/usr/lib/node_modules/x/cli.js"}, "claude-code"},
        {{"node", "cli.js"}, {"/usr/bin/node", "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js"}, "-"},
        {{"krita"}, {"/usr/bin/krita"}, "-"},
        {{}, {}, "-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tool_of(c.names, c.paths), c.tool) << (c.names.empty() ? "" : c.names.front());
    }
}

TEST(AiTools, InputUtilities) {
    const std::pair<const char*, bool> cases[] = {
        {"Wacom_Tablet.exe", true},
        {"wacomdesktopcenter", true},
        {"HuionTablet", true},
        {"xppentablet", true},
        {"XP-PEN", true},
        {"GaomonTablet", true},
        {"veikk", true},
        {"ugee-pentablet", true},
        {"PenTablet.exe", true},
        {"LogiOptionsMgr", true},
        {"SetPoint.exe", true},
        {"steermouse", true},
        {"PowerToys.exe", true},
        {"OpenTabletDriver.Daemon", true},
        {"otd-daemon", false},
        {"krita", false},
        {"xpen", false},
        {"", false},
    };
    for (const auto& [name, utility] : cases) EXPECT_EQ(is_input_utility(name), utility) << name;
}

TEST(AiTools, Interpreters) {
    const std::pair<const char*, bool> cases[] = {
        {"node", true},      {"nodejs", true},     {"bun", true},   {"deno", true}, {"python", true},
        {"python3", true},   {"python3.11", true}, {"perl", true},  {"bash", true}, {"nodemon", false},
        {"python-x", false}, {"krita", false},     {"Node", false}, {"", false},
    };
    for (const auto& [name, interpreter] : cases) EXPECT_EQ(is_interpreter(name), interpreter) << name;
}

TEST(ProcessIdentity, ScriptsAndWindowsProgramsCountAsTheProgram) {
    struct Case {
        const char* what;
        platform::ProcessEntry entry;
        std::optional<std::string> cwd;
        std::vector<std::string> names;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"a plain program", {1, "/usr/bin/krita", "krita", {}}, std::nullopt, {"krita"}, {"/usr/bin/krita"}},
        {"a program that renamed itself",
         {1, "/usr/bin/node", "claude", {"node", "/x/cli.js"}},
         std::nullopt,
         {"node", "claude", "cli.js"},
         {"/usr/bin/node", "/x/cli.js"}},
        {"a script with interpreter options",
         {1, "/usr/bin/node", "node", {"node", "--no-warnings", "./bin/claude", "-p", "hi"}},
         "/srv/app",
         {"node", "claude"},
         {"/usr/bin/node", "/srv/app/bin/claude"}},
        {"a relative script without a known folder",
         {1, "/usr/bin/python3.11", "python3", {"python3", "tool.py"}},
         std::nullopt,
         {"python3.11", "python3", "tool.py"},
         {"/usr/bin/python3.11", "tool.py"}},
        {"an interpreter with no script",
         {1, "/usr/bin/node", "node", {"node"}},
         std::nullopt,
         {"node"},
         {"/usr/bin/node"}},
        {"a Windows program under wine",
         {1,
          "/usr/lib/wine/wine64-preloader",
          "ChatGPT Atlas.e",
          {"C:\\Program Files\\ChatGPT Atlas\\ChatGPT Atlas.exe"}},
         std::nullopt,
         {"wine64-preloader", "ChatGPT Atlas.e", "ChatGPT Atlas.exe"},
         {"/usr/lib/wine/wine64-preloader", "C:/Program Files/ChatGPT Atlas/ChatGPT Atlas.exe"}},
        {"an executable that is not ours to read", {1, std::nullopt, "chatgpt", {}}, std::nullopt, {"chatgpt"}, {}},
    };
    for (const Case& c : cases) {
        const ProcessIdentity identity = identify_process(c.entry, c.cwd);
        EXPECT_EQ(identity.names, c.names) << c.what;
        EXPECT_EQ(identity.paths, c.paths) << c.what;
    }
}

TEST(PenDevice, Table) {
    struct Case {
        const char* type;
        const char* name;
        bool pen;
    };
    const Case cases[] = {
        {"STYLUS", "Wacom Intuos Pro M Pen stylus", true},
        {"ERASER", "Wacom Intuos Pro M Pen eraser", true},
        {"TABLET", "HUION Huion Tablet_H640P", true},
        {"TOUCH", "Wacom Intuos Pro M Finger touch", false},
        {"PAD", "Wacom Intuos Pro M Pad pad", false},
        {"MOUSE", "Logitech USB Optical Mouse", false},
        {"", "Wacom Intuos S Pen", true},
        {"", "HUION Huion Tablet_H640P Pen Pen (0)", true},
        {"", "Open Pentium Trackball", false},
        {"", "Virtual core XTEST pointer", false},
        {"KEYBOARD", "AT Translated Set 2 keyboard", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::is_pen_device(c.type, c.name), c.pen) << c.name;
}

TEST(EventClock, FollowsServerTimeAcrossItsWrap) {
    platform::EventClock clock;
    EXPECT_EQ(clock.to_ns(1000, 5'000'000'000), 5'000'000'000u) << "starts at the first arrival";
    EXPECT_EQ(clock.to_ns(1150, 9'000'000'000), 5'150'000'000u) << "then follows the server, not arrival";
    EXPECT_EQ(clock.to_ns(1140, 9'000'000'000), 5'150'000'000u) << "a slightly older stamp adds nothing";
    EXPECT_EQ(clock.to_ns(1160, 9'000'000'000), 5'160'000'000u);

    platform::EventClock wrapping;
    wrapping.to_ns(0xFFFFFF00u, 0);
    EXPECT_EQ(wrapping.to_ns(0x00000010u, 0), 0x110u * 1'000'000u);
}

}  // namespace
}  // namespace brivon::watch
