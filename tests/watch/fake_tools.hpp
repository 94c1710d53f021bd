#pragma once
// Real processes that look like AI tools or input utilities: copies of
// sleep under chosen names and folders, and a node script.

#include <filesystem>
#include <memory>
#include <string>

#include "support/process.hpp"

namespace brivon::testing {

// A copy of sleep at path, running until the object goes. Returns once the
// process runs the copy, so a scan from then on sees it.
std::unique_ptr<Child> run_named_sleep(const std::filesystem::path& path);

// Waits until the process's executable is path (after its exec).
void wait_for_exec(pid_t pid, const std::filesystem::path& path);

}  // namespace brivon::testing
