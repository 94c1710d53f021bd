#pragma once
// What brivon's command line asks for. The desktop start is the default:
// an argument that names no mode below starts the program as usual.

#include <span>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "timestamps/authority.hpp"

namespace brivon::cli {

inline constexpr std::string_view kListWindowsSwitch = "--list-windows";
inline constexpr std::string_view kVerifySwitch = "--verify";
inline constexpr std::string_view kJsonSwitch = "--json";
inline constexpr std::string_view kVerifyUsageText = "Usage: brivon --verify [--json] CLIP";

enum class Mode { Desktop, ListWindows, Help, Version, Verify, UsageError };

struct CommandLine {
    Mode mode = Mode::Desktop;
    std::string clip;   // Verify
    bool json = false;  // Verify
};

// The arguments after the program's own name. Only the first decides the
// mode; "--list-windows" ignores everything behind it.
CommandLine parse_command_line(std::span<const std::string_view> args);

// The text of --help and --version, each ending with a line feed.
std::string help_text();
std::string version_text(std::string_view version = config::kVersion);

// Exit statuses of --verify.
inline constexpr int kVerifyPassed = 0;
inline constexpr int kVerifyNotPassed = 1;  // changed, unconfirmed or not sealed
inline constexpr int kVerifyNoClip = 2;     // not a clip, unreadable, or a usage error
// The seal passes, but a statement or time-stamp beside it does not check
// out. A seal that does not pass keeps its own status, 1.
inline constexpr int kVerifyBadExtra = 3;

// Checks the clip and prints the report (text, or one JSON object) on
// standard output; a clip that cannot be checked gets its sentence on
// standard error. Time-stamps are checked against the authority's trust
// anchors.
int run_verify(const CommandLine& command, const timestamps::AuthoritySettings& authority);

}  // namespace brivon::cli
