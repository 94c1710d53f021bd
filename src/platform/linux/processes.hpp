#pragma once
// Facts about other processes, read from /proc.

#include <cstdint>
#include <optional>
#include <string>

namespace brivon::platform {

// The full path of the process's executable, or nothing when the process is
// gone or not ours to inspect. A deleted executable keeps its old path.
std::optional<std::string> executable_path(std::uint32_t pid);

}  // namespace brivon::platform
