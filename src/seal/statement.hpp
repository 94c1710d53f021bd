#pragma once
// The signed statement of a clip's facts, kept beside its seal.
//
// The facts file beside a clip is a plain record anyone can edit; the seal
// signs the clip's bytes only. The statement signs what matters to a
// person judging the work: the clip's SHA-256 and size, the recorded
// seconds, the AI use and input check noted while recording, the recorded
// application's name, this program's version and when the recording
// started and stopped. Window titles stay out: they can hold private file
// names.
//
// It is one compact JSON object in canonical form (members sorted by name,
// no white space, strings escaped only where JSON requires, whole numbers
// in plain decimal, absent members left out). Its "signature" member is the
// Base64 of the DER ECDSA signature by the device key (the seal's key, TPM
// or software) over SHA-256 of the signing input: kStatementContext
// followed by the canonical text of every other member. A seal signs the 32
// raw bytes of a digest and a manifest is a JSON object, so a signing input
// that begins with the context line can never be taken for either, nor
// either of theirs for a statement's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "library/take_facts.hpp"
#include "seal/openssl.hpp"
#include "seal/statement_record.hpp"

namespace brivon::seal {

// The facts a stop knows beyond the seal's digest and size.
struct StopFacts {
    std::uint64_t seconds = 0;
    std::optional<std::string> ai_use;
    std::optional<std::string> application;
    std::int64_t stopped_at_ms = 0;
};

// Signs the statement of a sealed clip with the device key and writes it
// beside the seal in one step (it is either complete or not there). The
// digest and size are the seal's. Gives the text written. Any failure is
// kSealFailedText; nothing else is touched.
Result<std::string> write_statement(const std::filesystem::path& clip, const openssl::Digest& digest,
                                    std::uint64_t bytes, const StopFacts& facts);

// What a statement says about the clip it lies beside.
enum class StatementVerdict {
    Ok,            // signed by the seal's key, names this clip, and the facts file agrees
    Changed,       // unreadable, or its signature does not verify with the key it names
    AnotherKey,    // a good signature, but not by the key that made the seal
    AnotherClip,   // a good signature by the seal's key over another clip's digest or size
    FactsChanged,  // all good, but the facts file beside the clip says otherwise now
};

std::string_view statement_verdict_text(StatementVerdict verdict);

struct StatementCheck {
    StatementVerdict verdict = StatementVerdict::Changed;
    // The statement when its signature verified; its facts are then what
    // the key holder signed.
    std::optional<ClipStatement> statement;
};

// Pure: the verdict for a statement's text, given the seal's public key
// (nothing without a readable seal), the clip's digest and size as just
// hashed, and the facts file (nothing when missing, which contradicts
// nothing).
StatementCheck check_statement(std::string_view text, const std::optional<std::string>& seal_public_key,
                               const openssl::Digest& clip_digest, std::uint64_t clip_bytes,
                               const std::optional<library::TakeFacts>& facts);

// The statement file beside the clip's seal: not present; present, with
// its text; or present but unreadable (not a regular file, larger than any
// statement, or unreadable), which is a bad statement.
struct FoundStatement {
    bool present = false;
    std::optional<std::string> text;
};
FoundStatement find_statement(const std::filesystem::path& clip);

}  // namespace brivon::seal
