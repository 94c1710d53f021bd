#pragma once
// The time-stamp records beside a clip's seal: for the clip and for its
// statement, the RFC 3161 request that was sent (".tsq") and the reply that
// answered it (".tsr"). A request without a reply is a time-stamp still to
// come. Every file is read and written through the seal folder's
// descriptor, opened without following links, and written in one step.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "seal/openssl.hpp"

namespace brivon::timestamps {

// What a time-stamp vouches for: the clip's bytes (the digest its seal
// signs) or its statement's file.
enum class StampSubject { Clip, Statement };

// The request's and the reply's file names for a clip's subject.
std::string stamp_request_name(const std::filesystem::path& clip, StampSubject subject);
std::string stamp_reply_name(const std::filesystem::path& clip, StampSubject subject);

// At a stop: writes a fresh request for the clip's digest and, given the
// statement's text, one for the statement, unless a reply is already
// there. False when one could not be made or written.
bool write_stamp_requests(const std::filesystem::path& clip, const seal::openssl::Digest& clip_digest,
                          const std::optional<std::string>& statement_text);

// A request still without its reply, with the digest it asks to stamp.
struct PendingStamp {
    StampSubject subject = StampSubject::Clip;
    std::vector<std::uint8_t> request;
    seal::openssl::Digest digest{};
};

// The clip's requests without a reply. A request is only taken when it
// asks for exactly what it stands for now: the digest in the clip's seal,
// or the SHA-256 of the statement file. Any other is never sent.
std::vector<PendingStamp> pending_stamps(const std::filesystem::path& clip);

// Keeps a checked reply beside the seal. False when it could not be
// written.
bool keep_stamp(const std::filesystem::path& clip, StampSubject subject, std::span<const std::uint8_t> reply);

// Every clip in the recording roots whose seal folder holds a request
// without its reply. A request for a clip that is gone is left alone.
std::vector<std::filesystem::path> clips_waiting_for_stamps();

// One subject's files as they lie: whether each is there, and its bytes
// when it could be read within its size limit (nothing when it is there
// but is no regular file, is too large or cannot be read).
struct StampFiles {
    bool requested = false;
    std::optional<std::vector<std::uint8_t>> request;
    bool replied = false;
    std::optional<std::vector<std::uint8_t>> reply;
};
StampFiles read_stamp_files(const std::filesystem::path& clip, StampSubject subject);

}  // namespace brivon::timestamps
