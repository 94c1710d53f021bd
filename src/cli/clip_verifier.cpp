#include "cli/clip_verifier.hpp"

#include <sys/stat.h>

#include <ctime>
#include <sstream>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "library/names.hpp"
#include "library/take_facts.hpp"
#include "seal/device_key.hpp"
#include "seal/hex.hpp"
#include "seal/openssl.hpp"
#include "timestamps/stamp_files.hpp"

namespace brivon::cli {

namespace {

// A sentence on what the verdict means, for the person reading it.
std::string_view verdict_text(const ClipReport& report) {
    if (!report.check.sealed) return "not sealed: this computer holds no seal for this clip";
    switch (report.check.integrity) {
        case seal::Integrity::Ok:
            return "ok: the clip is the file that was sealed";
        case seal::Integrity::Changed:
            return "changed: the clip is not the file that was sealed";
        case seal::Integrity::Unconfirmed:
            return "unconfirmed: the clip matches its seal, but the seal was not made with this computer's key";
    }
    return "changed: the clip is not the file that was sealed";
}

// A time-stamp's files, judged: the reply against the digest it must stamp
// and the request that was sent.
std::optional<StampReport> stamp_report(const std::filesystem::path& clip, timestamps::StampSubject subject,
                                        const seal::openssl::Digest& expected,
                                        const timestamps::AuthoritySettings& authority) {
    const auto files = timestamps::read_stamp_files(clip, subject);
    if (!files.replied) {
        if (!files.requested) return std::nullopt;
        return StampReport{true, {}};
    }
    StampReport report;
    if (!files.reply) return report;  // there, but no reply this program reads
    std::optional<std::span<const std::uint8_t>> request;
    // Without its request the token still names its digest and signer; only
    // the nonce, which guarded the exchange itself, goes unchecked.
    if (files.request) request = std::span<const std::uint8_t>(*files.request);
    report.check = seal::rfc3161::check_reply(*files.reply, expected, request, authority.trust_anchors_pem);
    return report;
}

std::string_view statement_text_for(seal::StatementVerdict verdict) {
    switch (verdict) {
        case seal::StatementVerdict::Ok:
            return "ok: signed with the sealing key for this clip, and the facts file agrees";
        case seal::StatementVerdict::Changed:
            return "changed: the statement is not what the key signed";
        case seal::StatementVerdict::AnotherKey:
            return "another key: the statement was not signed with the key that made the seal";
        case seal::StatementVerdict::AnotherClip:
            return "another clip: the statement was signed for other bytes than this clip's";
        case seal::StatementVerdict::FactsChanged:
            return "facts changed: the facts file beside the clip no longer says what the statement signed";
    }
    return "changed: the statement is not what the key signed";
}

std::string stamp_text(const std::optional<StampReport>& stamp) {
    using seal::rfc3161::TokenVerdict;
    if (!stamp) return "none: no trusted time was asked for";
    if (stamp->waiting) {
        return "waiting: asked for, but the time-stamping authority has not answered yet; it is asked again at the "
               "next start";
    }
    switch (stamp->check.verdict) {
        case TokenVerdict::Ok:
            return stamp->check.time + ", by " + stamp->check.authority;
        case TokenVerdict::Unreadable:
            return "unreadable: not a time-stamp an authority granted";
        case TokenVerdict::AnotherDigest:
            return "another digest: the time-stamp is for other bytes";
        case TokenVerdict::WrongNonce:
            return "wrong nonce: the time-stamp does not answer the request that was sent";
        case TokenVerdict::Untrusted:
            return "untrusted: not signed by a time-stamping authority this build trusts";
    }
    return "unreadable: not a time-stamp an authority granted";
}

Json stamp_json(const std::optional<StampReport>& stamp) {
    if (!stamp) return nullptr;
    const bool ok = !stamp->waiting && stamp->check.verdict == seal::rfc3161::TokenVerdict::Ok;
    Json out = Json::object();
    out["verdict"] = stamp->waiting ? std::string("waiting") : std::string(token_verdict_text(stamp->check.verdict));
    out["time"] = ok ? Json(stamp->check.time) : Json(nullptr);
    out["authority"] = ok ? Json(stamp->check.authority) : Json(nullptr);
    return out;
}

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// "2024-06-10 06:13:20 UTC" for Unix milliseconds.
std::string utc_text(std::uint64_t ms) {
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    if (::gmtime_r(&seconds, &parts) == nullptr) return std::to_string(ms) + " ms";
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) return std::to_string(ms) + " ms";
    return text;
}

}  // namespace

bool ClipReport::has_bad_extra() const {
    if (statement && statement->verdict != seal::StatementVerdict::Ok) return true;
    return (clip_stamp && clip_stamp->bad()) || (statement_stamp && statement_stamp->bad());
}

Result<ClipReport> verify_clip(const std::filesystem::path& given, const timestamps::AuthoritySettings& authority) {
    // The seal is found by the clip's real folder, so a link to a clip
    // checks the clip it names.
    std::error_code error;
    const auto clip = std::filesystem::canonical(given, error);
    if (error) return fail(kNotAClipText);
    struct stat info {};
    if (::stat(clip.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(kNotAClipText);
    if (!library::listed_clip_ms(clip.filename().native())) return fail(kNotAClipText);

    auto inspection = seal::inspect_seal(clip);
    if (!inspection.hashed) return fail(kClipUnreadableText);

    ClipReport report;
    report.clip = clip;
    report.sha256 = seal::to_hex(inspection.hashed->digest);
    report.bytes = inspection.hashed->bytes;
    report.check = inspection.check;
    if (inspection.seal) {
        report.key_fingerprint = seal::key_fingerprint(inspection.seal->public_key);
        const auto own_key = seal::device_public_key();
        report.this_computers_key = own_key && *own_key == inspection.seal->public_key;
    }
    // Length and AI use as the take list shows them: from the facts file,
    // the length from the seal where the facts are missing.
    const auto facts = library::read_take_facts(clip);
    if (facts) {
        report.seconds = facts->seconds;
        report.ai_use = library::passable_ai_use(*facts);
    } else if (inspection.seal) {
        report.seconds = inspection.seal->seconds;
    }

    const auto statement = seal::find_statement(clip);
    seal::openssl::Digest statement_digest{};
    if (statement.present) {
        const std::optional<std::string> seal_key =
            inspection.seal ? std::optional(inspection.seal->public_key) : std::nullopt;
        report.statement = statement.text ? seal::check_statement(*statement.text, seal_key, inspection.hashed->digest,
                                                                  inspection.hashed->bytes, facts)
                                          : seal::StatementCheck{};
        if (statement.text) {
            statement_digest = seal::openssl::sha256(
                {reinterpret_cast<const std::uint8_t*>(statement.text->data()), statement.text->size()});
        }
    }
    report.clip_stamp = stamp_report(clip, timestamps::StampSubject::Clip, inspection.hashed->digest, authority);
    report.statement_stamp = stamp_report(clip, timestamps::StampSubject::Statement, statement_digest, authority);
    return report;
}

Json clip_report_json(const ClipReport& report) {
    Json out = Json::object();
    out["clip"] = path_text(report.clip.native());
    out["sha256"] = report.sha256;
    out["bytes"] = report.bytes;
    out["sealed"] = report.check.sealed;
    out["integrity"] = std::string(seal::integrity_text(report.check.integrity));
    out["keyFingerprint"] = report.key_fingerprint ? Json(*report.key_fingerprint) : Json(nullptr);
    out["thisComputersKey"] = report.this_computers_key ? Json(*report.this_computers_key) : Json(nullptr);
    out["seconds"] = report.seconds ? Json(*report.seconds) : Json(nullptr);
    out["aiUse"] = report.ai_use ? Json(*report.ai_use) : Json(nullptr);
    if (report.statement) {
        const auto& signed_facts = report.statement->statement;
        Json statement = Json::object();
        statement["verdict"] = std::string(seal::statement_verdict_text(report.statement->verdict));
        statement["keyFingerprint"] =
            signed_facts ? Json(seal::key_fingerprint(signed_facts->public_key).value_or("")) : Json(nullptr);
        statement["seconds"] = signed_facts ? Json(signed_facts->seconds) : Json(nullptr);
        statement["aiUse"] = signed_facts ? or_null(signed_facts->ai_use) : Json(nullptr);
        statement["inputCheck"] = signed_facts ? or_null(signed_facts->input_check) : Json(nullptr);
        statement["application"] = signed_facts ? or_null(signed_facts->application) : Json(nullptr);
        statement["version"] = signed_facts ? Json(signed_facts->version) : Json(nullptr);
        statement["startedAt"] = signed_facts ? Json(signed_facts->started_at) : Json(nullptr);
        statement["stoppedAt"] = signed_facts ? Json(signed_facts->stopped_at) : Json(nullptr);
        out["statement"] = std::move(statement);
    } else {
        out["statement"] = nullptr;
    }
    Json stamps = Json::object();
    stamps["clip"] = stamp_json(report.clip_stamp);
    stamps["statement"] = stamp_json(report.statement_stamp);
    out["timeStamps"] = std::move(stamps);
    return out;
}

std::string clip_report_text(const ClipReport& report) {
    std::ostringstream out;
    out << "Clip         " << path_text(report.clip.native()) << '\n';
    out << "SHA-256      " << report.sha256 << '\n';
    out << "Size         " << report.bytes << " bytes\n";
    out << "Seal         " << verdict_text(report) << '\n';
    if (report.check.sealed) {
        out << "Sealing key  ";
        if (report.key_fingerprint) {
            out << "SHA-256 " << *report.key_fingerprint
                << (report.this_computers_key.value_or(false) ? " (this computer's key)" : " (another key)");
        } else {
            out << "unknown: the seal cannot be read";
        }
        out << '\n';
    }
    out << "Recorded     ";
    if (report.seconds) {
        out << *report.seconds << (*report.seconds == 1 ? " second" : " seconds");
    } else {
        out << "unknown";
    }
    out << '\n';
    out << "AI use       ";
    if (!report.ai_use) {
        out << "nothing noted";
    } else if (*report.ai_use == "clear") {
        out << "clear: no AI tool and no machine-made input seen";
    } else {
        out << *report.ai_use;
    }
    out << '\n';
    out << "Statement    ";
    if (!report.statement) {
        out << "none: this clip has no signed statement of its facts\n";
    } else {
        out << statement_text_for(report.statement->verdict) << '\n';
        if (const auto& signed_facts = report.statement->statement) {
            out << "Signed facts " << signed_facts->seconds << (signed_facts->seconds == 1 ? " second" : " seconds");
            out << "; AI use " << signed_facts->ai_use.value_or("not noted");
            out << "; input check " << signed_facts->input_check.value_or("not noted") << '\n';
            out << "Recorded in  " << signed_facts->application.value_or("an application not named");
            out << ", stopped " << utc_text(signed_facts->stopped_at) << ", by Brivon " << signed_facts->version
                << '\n';
        }
    }
    out << "Clip stamp   " << stamp_text(report.clip_stamp) << '\n';
    out << "Facts stamp  " << stamp_text(report.statement_stamp) << '\n';
    return out.str();
}

}  // namespace brivon::cli
