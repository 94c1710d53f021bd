#pragma once
// Which running programs are AI assistants, and which send input on the
// person's behalf. Pure rules over a process's names and paths.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brivon::watch {

// What a process is known by. A program can go by several names: the file
// name of its executable, the name the process gives itself, and, for a
// script run by an interpreter, the script's file name. Likewise its paths:
// the executable's and the script's.
struct ProcessNames {
    std::span<const std::string> names;
    std::span<const std::string> paths;
};

// The AI tool's identifier ("chatgpt", "claude-code", ...) or nothing.
// Names are compared lower-cased, exactly, both as the table writes them
// and without ".exe", so a Linux "chatgpt" and a "ChatGPT.exe" run under a
// compatibility layer both count.
std::optional<std::string_view> match_ai_tool(const ProcessNames& process);

// Whether a name belongs to a pen-tablet driver or mouse utility.
bool is_input_utility(std::string_view name);

// Whether the executable runs scripts, so that the script is the program.
bool is_interpreter(std::string_view executable_name);

}  // namespace brivon::watch
