// What the panel costs while a recording runs: the processor time of the
// whole program (brivon and the web view's processes) recording a window
// that draws 30 times a second, with the panel minimised (the recording
// alone) and with the panel shown on the recording's page (the live
// preview, the clock and whatever else the page repaints), in alternating
// rounds of the same length. Prints each round, the medians, the
// difference (what the panel adds) and the load average.
//
//   scripts/with-display build/bench/bench_panel_cpu [rounds] [round_s]
//
// BRIVON_BENCH_PAGE_SCRIPT, when set, is run in the page before the rounds:
// a way to leave out one part of the page and see what it costs.
//
// It drives the real program through WebKitWebDriver against the stand-in
// services on the ports the page is built for, so nothing else may hold
// 3000 or 54321. Goal: the panel adds at most 10 % of one core.

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell_fixture.hpp"

namespace brivon {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::XView;

int g_rounds = 3;
int g_round_s = 15;

// Clock ticks of user and system time of the process and its descendants,
// by process name (brivon, WebKitWebProcess, WebKitNetworkProcess).
std::map<std::string, long long> cpu_ticks(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    std::map<pid_t, std::pair<std::string, long long>> ticks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> fields;
        for (std::string field; rest >> field;) fields.push_back(field);
        if (fields.size() < 13) continue;
        const pid_t pid = std::stoi(name);
        children[std::stoi(fields[1])].push_back(pid);
        ticks[pid] = {line.substr(open + 1, close - open - 1),
                      std::stoll(fields[11]) + std::stoll(fields[12])};  // utime, stime
    }
    std::map<std::string, long long> total;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        if (const auto found = ticks.find(pid); found != ticks.end())
            total[found->second.first] += found->second.second;
        for (pid_t child : children[pid]) todo.push_back(child);
    }
    return total;
}

struct Usage {
    double total = 0;   // per cent of one core, all processes
    std::string parts;  // the same by process name
};

// What the program used over the next seconds.
Usage cpu_usage(pid_t root, int seconds) {
    const auto before = cpu_ticks(root);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = cpu_ticks(root);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto percent = [&](long long ticks) {
        return 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
    };
    Usage usage;
    for (const auto& [name, ticks] : after) {
        const auto earlier = before.find(name);
        const double share = percent(ticks - (earlier == before.end() ? 0 : earlier->second));
        usage.total += share;
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.1f", usage.parts.empty() ? "" : ", ", name.c_str(), share);
        usage.parts += part;
    }
    return usage;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    file >> one;
    return one;
}

class PanelCpu : public testing::ShellDesktopTest {};

TEST_F(PanelCpu, Measure) {
    const auto server = testing::stand_in_on_built_ports();
    testing::Child window({testing::kTestWindow, "--title", "Canvas", "--size", "1600x900", "--animate"});
    ASSERT_TRUE(window.read_line(15s).has_value());
    start();
    sign_in_with_session(*server);
    open_artwork("Night Market");
    std::this_thread::sleep_for(3s);
    const auto at_rest = cpu_usage(app_->process().pid(), g_round_s);
    std::printf("the panel shown on the artwork's page, nothing recording: %.1f %% (%s)\n", at_rest.total,
                at_rest.parts.c_str());
    std::fflush(stdout);
    ASSERT_NO_FATAL_FAILURE(record_from_picker("Canvas"));

    // An experiment: a script run in the page first (to leave out one part
    // of what it draws, for example).
    if (const char* script = std::getenv("BRIVON_BENCH_PAGE_SCRIPT"); script != nullptr && *script != '\0') {
        const auto outcome = run(script);
        ASSERT_TRUE(outcome.ok) << outcome;
    }
    XView x;
    const pid_t pid = app_->process().pid();
    const auto panel = [&] { return x.by_role("main"); };
    std::vector<double> hidden;
    std::vector<double> shown;
    std::printf("load average at start %s\n", load_average().c_str());
    std::fflush(stdout);
    for (int round = 1; round <= g_rounds; ++round) {
        testing::run({"/usr/bin/xdotool", "windowminimize", "--sync", std::to_string(panel()->id)});
        ASSERT_TRUE(eventually([&] { return !panel()->viewable; }));
        std::this_thread::sleep_for(2s);
        const auto alone = cpu_usage(pid, g_round_s);
        hidden.push_back(alone.total);
        ASSERT_TRUE(invoke("open_window").ok);
        ASSERT_TRUE(eventually([&] { return panel()->viewable; }));
        std::this_thread::sleep_for(2s);
        const auto with_panel = cpu_usage(pid, g_round_s);
        shown.push_back(with_panel.total);
        std::printf(
            "round %d: recording with the panel minimised %.1f %% (%s), shown %.1f %% (%s) of a core (load %s)\n",
            round, alone.total, alone.parts.c_str(), with_panel.total, with_panel.parts.c_str(),
            load_average().c_str());
        std::fflush(stdout);
    }
    ASSERT_EQ(mode(), "recording") << text_of(".banner");
    const double alone = median(hidden);
    const double with_panel = median(shown);
    std::printf(
        "\nmedians of %d rounds of %d s: recording alone %.1f %%, with the panel shown %.1f %%; "
        "the panel adds %.1f %% of a core (ratio %.2f; goal: adds at most 10 %%); load %s\n",
        g_rounds, g_round_s, alone, with_panel, with_panel - alone, with_panel / std::max(alone, 0.1),
        load_average().c_str());
    ASSERT_TRUE(page().click(".btn-stop"));
    ASSERT_TRUE(eventually([&] { return mode() == "stopped"; }, 60s));
}

}  // namespace
}  // namespace brivon

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) brivon::g_rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) brivon::g_round_s = std::max(2, std::atoi(argv[2]));
    return RUN_ALL_TESTS();
}
