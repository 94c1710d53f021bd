#include "cli/clip_verifier.hpp"

#include <sys/stat.h>

#include <sstream>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "library/names.hpp"
#include "library/take_facts.hpp"
#include "seal/device_key.hpp"
#include "seal/hex.hpp"
#include "seal/openssl.hpp"

namespace brivon::cli {

namespace {

std::optional<std::string> key_fingerprint(std::string_view public_key) {
    const auto der = base64_decode(public_key);
    if (!der || der->empty()) return std::nullopt;
    return seal::to_hex(seal::openssl::sha256(*der));
}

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

}  // namespace

Result<ClipReport> verify_clip(const std::filesystem::path& given) {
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
        report.key_fingerprint = key_fingerprint(inspection.seal->public_key);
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
    return out.str();
}

}  // namespace brivon::cli
