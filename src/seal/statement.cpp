#include "seal/statement.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/base64.hpp"
#include "core/config.hpp"
#include "core/text.hpp"
#include "library/file_io.hpp"
#include "library/folder_handles.hpp"
#include "library/layout.hpp"
#include "library/names.hpp"
#include "seal/device_key.hpp"
#include "seal/hex.hpp"
#include "seal/key_store.hpp"

namespace brivon::seal {

namespace {

// Compares texts without stopping at the first difference.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

bool signature_verifies(const ClipStatement& statement) {
    const auto key = base64_decode(statement.public_key);
    if (!key || key->size() != std::tuple_size_v<SubjectPublicKeyInfo> ||
        !std::equal(kSubjectPublicKeyInfoPrefix.begin(), kSubjectPublicKeyInfoPrefix.end(), key->begin())) {
        return false;
    }
    openssl::PublicPoint point{};
    std::copy(key->begin() + kSubjectPublicKeyInfoPrefix.size(), key->end(), point.begin());
    const auto der = base64_decode(statement.signature);
    if (!der) return false;
    const auto raw = openssl::signature_from_der(*der);
    if (!raw) return false;
    const std::string input = statement_signing_input(statement);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    return openssl::verify_digest_with_point(point, openssl::sha256({bytes, input.size()}), *raw);
}

}  // namespace

Result<std::string> write_statement(const std::filesystem::path& clip, const openssl::Digest& digest,
                                    std::uint64_t bytes, const StopFacts& facts) {
    const std::string name = clip.filename().native();
    const auto started = library::listed_clip_ms(name);
    if (!started) return fail(kSealFailedText);
    auto public_key = device_public_key();
    if (!public_key) return fail(kSealFailedText);

    ClipStatement statement;
    statement.ai_use = facts.ai_use;
    if (facts.application && library::is_utf8(*facts.application) && !facts.application->empty()) {
        statement.application = cut_to_bytes(*facts.application, kMaxApplicationBytes);
    }
    statement.artwork_id = clip.parent_path().filename().native();
    statement.bytes = bytes;
    statement.capture_hash = to_hex(digest);
    statement.input_check = input_check_of(facts.ai_use);
    statement.public_key = std::move(*public_key);
    statement.seconds = facts.seconds;
    statement.started_at = *started;
    statement.stopped_at = static_cast<std::uint64_t>(std::max<std::int64_t>(facts.stopped_at_ms, 0));
    statement.version = std::string(config::kVersion);

    const std::string input = statement_signing_input(statement);
    const auto* input_bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    const auto signature = sign_bytes({input_bytes, input.size()});
    if (!signature) return fail(kSealFailedText);
    const auto der = openssl::signature_to_der(*signature);
    if (!der) return fail(kSealFailedText);
    statement.signature = base64_encode(*der);

    std::string text = statement_text(statement);
    const auto folder = library::open_seal_folder(clip, true);
    if (!folder) return fail(kSealFailedText);
    if (!library::replace_file(library::path_through(folder.get(), name + std::string(library::kStatementSuffix)),
                               text)) {
        return fail(kSealFailedText);
    }
    return text;
}

std::string_view statement_verdict_text(StatementVerdict verdict) {
    switch (verdict) {
        case StatementVerdict::Ok:
            return "ok";
        case StatementVerdict::Changed:
            return "changed";
        case StatementVerdict::AnotherKey:
            return "another-key";
        case StatementVerdict::AnotherClip:
            return "another-clip";
        case StatementVerdict::FactsChanged:
            return "facts-changed";
    }
    return "changed";
}

StatementCheck check_statement(std::string_view text, const std::optional<std::string>& seal_public_key,
                               const openssl::Digest& clip_digest, std::uint64_t clip_bytes,
                               const std::optional<library::TakeFacts>& facts) {
    auto statement = parse_statement(text);
    if (!statement || !signature_verifies(*statement)) return {StatementVerdict::Changed, std::nullopt};
    StatementCheck check{StatementVerdict::Ok, std::move(statement)};
    const ClipStatement& signed_facts = *check.statement;
    if (!seal_public_key || !same_text(*seal_public_key, signed_facts.public_key)) {
        check.verdict = StatementVerdict::AnotherKey;
    } else if (signed_facts.capture_hash != to_hex(clip_digest) || signed_facts.bytes != clip_bytes) {
        check.verdict = StatementVerdict::AnotherClip;
    } else if (facts && (facts->seconds != signed_facts.seconds || facts->ai_use != signed_facts.ai_use)) {
        check.verdict = StatementVerdict::FactsChanged;
    }
    return check;
}

FoundStatement find_statement(const std::filesystem::path& clip) {
    const auto folder = library::open_seal_folder(clip, false);
    if (!folder) return {};
    const std::string name = clip.filename().native() + std::string(library::kStatementSuffix);
    struct stat info {};
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {true, library::read_whole_file_in(folder.get(), name, kMaxStatementBytes)};
}

}  // namespace brivon::seal
