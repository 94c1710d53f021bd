#pragma once
// A walk over the running processes, read from /proc.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brivon::platform {

struct ProcessEntry {
    std::uint32_t pid = 0;
    // The executable's full path; nothing when it is not ours to read.
    std::optional<std::string> executable;
    // The name the process goes by (its "comm", at most 15 bytes).
    std::string name;
    // The command line's arguments, read only when the caller asks.
    std::vector<std::string> arguments;
};

// Calls visit for every process that can be read. wants_arguments decides
// from the entry so far whether the command line is read too. Processes
// that vanish or cannot be read are skipped. Fails (returns false) only when
// the process folder cannot be listed.
bool for_each_process(const std::function<bool(const ProcessEntry&)>& wants_arguments,
                      const std::function<void(const ProcessEntry&)>& visit);

// The folder the process runs in, when it is ours to read.
std::optional<std::string> working_directory(std::uint32_t pid);

}  // namespace brivon::platform
