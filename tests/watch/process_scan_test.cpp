// The process scan over real processes.

#include "watch/process_scan.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "fake_tools.hpp"
#include "support/temp_dir.hpp"
#include "watch/ai_tools.hpp"

namespace brivon::watch {
namespace {

using testing::Child;
using testing::TempDir;

// What the scan makes of one process, read from /proc like the scan does.
std::optional<std::string> tool_of(pid_t pid) {
    std::optional<std::string> tool;
    bool found = false;
    platform::for_each_process(needs_arguments, [&](const platform::ProcessEntry& entry) {
        if (entry.pid != static_cast<std::uint32_t>(pid)) return;
        found = true;
        std::optional<std::string> cwd;
        if (!entry.arguments.empty()) cwd = platform::working_directory(entry.pid);
        const auto identity = identify_process(entry, cwd);
        if (auto match = match_ai_tool(ProcessNames{identity.names, identity.paths})) tool = std::string(*match);
    });
    if (!found) throw std::runtime_error("process not listed");
    return tool;
}

TEST(ProcessScan, NamedExecutables) {
    TempDir dir;
    const struct {
        const char* path;
        const char* tool;
    } cases[] = {
        {"bin/ChatGPT.EXE", "chatgpt"},
        {"lib/node_modules/@anthropic-ai/claude-code/vendor/claude", "claude-code"},
        {"opt/Claude/claude", "claude"},
        {"opt/Claude/claude-helper", nullptr},
    };
    for (const auto& c : cases) {
        auto process = testing::run_named_sleep(dir.path() / c.path);
        const auto tool = tool_of(process->pid());
        EXPECT_EQ(tool.value_or("-"), c.tool ? c.tool : "-") << c.path;
    }
}

TEST(ProcessScan, ScriptRunByAnInterpreterThroughALink) {
    // npm installs a command as a link in a bin folder to a script in
    // node_modules; node then runs with the link's path as its argument.
    TempDir dir;
    const auto script = dir.path() / "lib/node_modules/@anthropic-ai/claude-code/cli.js";
    testing::write_file(script, "#!/usr/bin/env node\nconsole.log('ready');\nsetInterval(() => {}, 1000);\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.path() / "bin");
    std::filesystem::create_symlink(script, dir.path() / "bin/claude");

    Child node({(dir.path() / "bin/claude").string()});
    ASSERT_EQ(node.read_line(std::chrono::seconds(20)), "ready");
    EXPECT_EQ(tool_of(node.pid()).value_or("-"), "claude-code");

    // The same script outside any package folder is the desktop program's
    // name only.
    const auto plain = dir.path() / "apps/claude";
    testing::write_file(plain, "#!/usr/bin/env node\nconsole.log('ready');\nsetInterval(() => {}, 1000);\n");
    std::filesystem::permissions(plain, std::filesystem::perms::owner_all);
    Child plain_node({plain.string()});
    ASSERT_EQ(plain_node.read_line(std::chrono::seconds(20)), "ready");
    EXPECT_EQ(tool_of(plain_node.pid()).value_or("-"), "claude");
}

TEST(ProcessScan, WholeScanSeesToolsAndUtilities) {
    TempDir dir;
    auto chatgpt = testing::run_named_sleep(dir.path() / "ChatGPT.EXE");
    auto wacom = testing::run_named_sleep(dir.path() / "Wacom_Tablet.exe");
    const auto scan = scan_processes();
    ASSERT_TRUE(scan);
    EXPECT_TRUE(scan->apps.contains("chatgpt"));
    EXPECT_TRUE(scan->input_utility);

    wacom.reset();
    const auto after = scan_processes();
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->input_utility) << "no other utility runs on a test machine";
}

}  // namespace
}  // namespace brivon::watch
