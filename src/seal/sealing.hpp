#pragma once
// Sealing a finished clip: hash it, sign the digest with the device key and
// write the seal record.

#include <cstdint>
#include <filesystem>

#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "seal/openssl.hpp"

namespace brivon::seal {

// Reports "save" progress while hashing, and once more when the seal is
// written. Any failure is kSealFailedText; nothing already written (the
// clip, its facts) is removed.
Result<void> write_seal(const std::filesystem::path& clip, std::uint64_t seconds, EventSink& events);

// Seals a clip from the SHA-256 and size of the bytes this program wrote
// into it, as the writer kept them, never from what lies on disk by then:
// any process of the user can write into the file. Reports "save" progress
// at the start and once the seal is written.
Result<void> write_seal_of_written(const std::filesystem::path& clip, const openssl::Digest& digest,
                                   std::uint64_t bytes, std::uint64_t seconds, EventSink& events);

}  // namespace brivon::seal
