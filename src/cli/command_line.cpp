#include "cli/command_line.hpp"

#include <iostream>

#include "cli/clip_verifier.hpp"
#include "core/config.hpp"

namespace brivon::cli {

namespace {

CommandLine mode_only(Mode mode) {
    CommandLine command;
    command.mode = mode;
    return command;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> args) {
    if (args.empty()) return {};
    const std::string_view first = args.front();
    if (first == kListWindowsSwitch) return mode_only(Mode::ListWindows);
    if (first == "--help" || first == "-h") return mode_only(Mode::Help);
    if (first == "--version") return mode_only(Mode::Version);
    if (first != kVerifySwitch) return {};

    CommandLine command = mode_only(Mode::Verify);
    bool have_clip = false;
    bool options_ended = false;
    for (const std::string_view arg : args.subspan(1)) {
        if (!options_ended && arg == kJsonSwitch) {
            command.json = true;
        } else if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!have_clip && (options_ended || !arg.starts_with("--"))) {
            command.clip = std::string(arg);
            have_clip = true;
        } else {
            return mode_only(Mode::UsageError);
        }
    }
    if (!have_clip || command.clip.empty()) return mode_only(Mode::UsageError);
    return command;
}

std::string help_text() {
    return std::string(
               "Usage: brivon [--list-windows | --verify [--json] CLIP | --help | --version]\n"
               "\n"
               "Brivon records one application window into sealed clips that show how an\n"
               "artwork was made. Without an option it starts in the tray (a second start\n"
               "brings the running one's panel forward).\n"
               "\n"
               "  --list-windows          print the recordable windows as one line of JSON\n"
               "  --verify [--json] CLIP  check a clip against its seal: its SHA-256, the\n"
               "                          seal's verdict, the sealing key's fingerprint, the\n"
               "                          recorded seconds and the AI use noted, the signed\n"
               "                          statement of its facts and its trusted time-stamps;\n"
               "                          --json prints one JSON object. Exit status 0 for a\n"
               "                          sealed, unchanged clip, 1 for a changed, unconfirmed\n"
               "                          or unsealed one, 2 when CLIP is not a clip that can\n"
               "                          be read, 3 when its seal passes but a statement or\n"
               "                          time-stamp beside it does not\n"
               "  --help                  print this help and exit\n"
               "  --version               print the version and exit\n"
               "\n"
               "Seals are kept in $XDG_DATA_HOME/") +
           std::string(config::kApplicationId) + "/seals.\n";
}

std::string version_text(std::string_view version) { return "brivon " + std::string(version) + "\n"; }

int run_verify(const CommandLine& command, const timestamps::AuthoritySettings& authority) {
    const auto report = verify_clip(command.clip, authority);
    if (!report) {
        std::cerr << report.error().text << '\n';
        return kVerifyNoClip;
    }
    if (command.json) {
        std::cout << to_compact_text(clip_report_json(*report)) << '\n';
    } else {
        std::cout << clip_report_text(*report);
    }
    std::cout.flush();
    if (!std::cout.good()) return kVerifyNoClip;
    if (!report->passes()) return kVerifyNotPassed;
    return report->has_bad_extra() ? kVerifyBadExtra : kVerifyPassed;
}

}  // namespace brivon::cli
