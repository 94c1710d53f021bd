#pragma once
// The process scan: which AI tools run right now, and whether a pen-tablet
// driver or mouse utility does.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/process_list.hpp"

namespace brivon::watch {

struct ScanResult {
    std::set<std::string> apps;
    bool input_utility = false;
};

// One walk over the running processes. Nothing when the process list cannot
// be read at all; single processes that cannot be read are skipped.
std::optional<ScanResult> scan_processes();

// The names and paths one process is matched by (see ProcessNames). The
// script of an interpreter and the Windows program a compatibility layer
// runs count as the program; working_directory resolves a relative script
// path.
struct ProcessIdentity {
    std::vector<std::string> names;
    std::vector<std::string> paths;
};
ProcessIdentity identify_process(const platform::ProcessEntry& entry,
                                 const std::optional<std::string>& working_directory);

// Whether identify_process needs the entry's command line.
bool needs_arguments(const platform::ProcessEntry& entry);

// The script an interpreter was started with: its first argument that is
// not an option.
std::optional<std::string> script_argument(const std::vector<std::string>& arguments);

}  // namespace brivon::watch
