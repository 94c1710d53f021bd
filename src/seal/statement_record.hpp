#pragma once
// The record of a clip's signed statement and its canonical text: what is
// signed, and the strict reading back. Pure: no key and no file here
// (seal/statement.hpp signs, writes and judges statements).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivon::seal {

// The signing context: the line every statement's signing input begins
// with. Documented in the README; changing it orphans every statement.
inline constexpr std::string_view kStatementContext = "brivon-clip-statement-v1\n";

// A statement this program writes is under 1 KiB.
inline constexpr std::size_t kMaxStatementBytes = 8 * 1024;
// The recorded application's name is cut to this many bytes.
inline constexpr std::size_t kMaxApplicationBytes = 200;

struct ClipStatement {
    std::optional<std::string> ai_use;       // the aiUse value, when one was noted
    std::optional<std::string> application;  // the recorded application's name
    std::string artwork_id;
    std::uint64_t bytes = 0;
    std::string capture_hash;                // 64 lower-case hexadecimal digits
    std::optional<std::string> input_check;  // the input part of aiUse, or "clear"
    std::string public_key;                  // Base64 SubjectPublicKeyInfo of the signer
    std::uint64_t seconds = 0;
    std::uint64_t started_at = 0;  // Unix milliseconds, from the clip's name
    std::uint64_t stopped_at = 0;  // Unix milliseconds, when the stop wrote it
    std::string version;           // this program's version
    std::string signature;         // Base64 DER; empty in an unsigned statement

    friend bool operator==(const ClipStatement&, const ClipStatement&) = default;
};

// The input check's part of an aiUse value: its "input:" and "path:"
// signals joined as they stand, or "clear" when it has none; nothing when
// no aiUse was noted.
std::optional<std::string> input_check_of(const std::optional<std::string>& ai_use);

// The canonical text, with the signature member when it is not empty.
std::string statement_text(const ClipStatement& statement);

// What the signature covers: the context line, then the canonical text of
// the statement without its signature.
std::string statement_signing_input(const ClipStatement& statement);

// A statement read back: only text that is exactly the canonical form of
// the members above (no other member, none mistyped, nothing nested) and
// at most kMaxStatementBytes. Nothing otherwise.
std::optional<ClipStatement> parse_statement(std::string_view text);

}  // namespace brivon::seal
