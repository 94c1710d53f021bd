#include "seal/statement_record.hpp"

#include "core/args.hpp"
#include "core/json.hpp"

namespace brivon::seal {

namespace {

// nlohmann's plain json keeps its members in a std::map, so it writes them
// sorted by their bytes, which for these ASCII names is the order of their
// UTF-16 code units too.
using SortedJson = nlohmann::json;

SortedJson members_of(const ClipStatement& statement, bool with_signature) {
    SortedJson out = SortedJson::object();
    if (statement.ai_use) out["aiUse"] = *statement.ai_use;
    if (statement.application) out["application"] = *statement.application;
    out["artworkId"] = statement.artwork_id;
    out["bytes"] = statement.bytes;
    out["captureHash"] = statement.capture_hash;
    if (statement.input_check) out["inputCheck"] = *statement.input_check;
    out["publicKey"] = statement.public_key;
    out["seconds"] = statement.seconds;
    if (with_signature && !statement.signature.empty()) out["signature"] = statement.signature;
    out["startedAt"] = statement.started_at;
    out["stoppedAt"] = statement.stopped_at;
    out["version"] = statement.version;
    return out;
}

std::string canonical_text(const SortedJson& members) {
    // Every text was checked to be UTF-8 before it got here; should one not
    // be, it is written with replacement characters and so never verifies.
    return members.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

bool read_text(const Json& object, std::string_view key, std::string& out) {
    const Json* member = json_member(object, key);
    if (member == nullptr || !member->is_string()) return false;
    out = member->get<std::string>();
    return true;
}

bool read_optional_text(const Json& object, std::string_view key, std::optional<std::string>& out) {
    const Json* member = json_member(object, key);
    if (member == nullptr) return true;
    if (!member->is_string()) return false;
    out = member->get<std::string>();
    return true;
}

bool read_count(const Json& object, std::string_view key, std::uint64_t& out) {
    const Json* member = json_member(object, key);
    if (member == nullptr) return false;
    const auto value = json_as_uint64(*member);
    if (!value) return false;
    out = *value;
    return true;
}

}  // namespace

std::optional<std::string> input_check_of(const std::optional<std::string>& ai_use) {
    if (!ai_use) return std::nullopt;
    std::string out;
    std::string_view rest = *ai_use;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view signal = rest.substr(0, comma);
        if (signal.starts_with("input:") || signal.starts_with("path:")) {
            if (!out.empty()) out += ',';
            out += signal;
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (out.empty()) return "clear";
    return out;
}

std::string statement_text(const ClipStatement& statement) { return canonical_text(members_of(statement, true)); }

std::string statement_signing_input(const ClipStatement& statement) {
    return std::string(kStatementContext) + canonical_text(members_of(statement, false));
}

std::optional<ClipStatement> parse_statement(std::string_view text) {
    if (text.size() > kMaxStatementBytes) return std::nullopt;
    // One flat object: nothing in it may nest.
    const Json json = parse_outside_json(text, 1);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    ClipStatement statement;
    const bool ok =
        read_optional_text(json, "aiUse", statement.ai_use) &&
        read_optional_text(json, "application", statement.application) &&
        read_text(json, "artworkId", statement.artwork_id) && read_count(json, "bytes", statement.bytes) &&
        read_text(json, "captureHash", statement.capture_hash) &&
        read_optional_text(json, "inputCheck", statement.input_check) &&
        read_text(json, "publicKey", statement.public_key) && read_count(json, "seconds", statement.seconds) &&
        read_text(json, "signature", statement.signature) && read_count(json, "startedAt", statement.started_at) &&
        read_count(json, "stoppedAt", statement.stopped_at) && read_text(json, "version", statement.version);
    if (!ok || statement.signature.empty()) return std::nullopt;
    // Exactly the canonical text: no other member, no other spelling of the
    // same values, so that what was signed is all there is to read.
    if (statement_text(statement) != text) return std::nullopt;
    return statement;
}

}  // namespace brivon::seal
