#pragma once
// Sealing a finished clip: hash it, sign the digest with the device key and
// write the seal record.

#include <cstdint>
#include <filesystem>

#include "core/event_sink.hpp"
#include "core/result.hpp"

namespace brivon::seal {

// Reports "save" progress while hashing, and once more when the seal is
// written. Any failure is kSealFailedText; nothing already written (the
// clip, its facts) is removed.
Result<void> write_seal(const std::filesystem::path& clip, std::uint64_t seconds, EventSink& events);

}  // namespace brivon::seal
