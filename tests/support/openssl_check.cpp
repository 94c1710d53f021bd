#include "support/openssl_check.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/base64.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace brivon::testing {

namespace {

std::string hex(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

}  // namespace

OpensslVerdict verify_message_with_openssl(const std::filesystem::path& message, const std::string& public_key_base64,
                                           const std::string& signature_base64, const std::filesystem::path& work_dir) {
    OpensslVerdict verdict;
    const auto der = base64_decode(public_key_base64);
    const auto raw = base64_decode(signature_base64);
    if (!der || !raw || raw->size() != 64) return verdict;
    write_file(work_dir / "pub.der", std::string(der->begin(), der->end()));
    if (run({"/usr/bin/openssl", "pkey", "-pubin", "-inform", "DER", "-in", (work_dir / "pub.der").string(), "-out",
             (work_dir / "pub.pem").string()})
            .exit_code != 0) {
        return verdict;
    }
    write_file(work_dir / "sig.conf", "asn1=SEQUENCE:sig\n[sig]\nr=INTEGER:0x" + hex(raw->data(), 32) +
                                          "\ns=INTEGER:0x" + hex(raw->data() + 32, 32) + "\n");
    if (run({"/usr/bin/openssl", "asn1parse", "-genconf", (work_dir / "sig.conf").string(), "-out",
             (work_dir / "sig.der").string(), "-noout"})
            .exit_code != 0) {
        return verdict;
    }
    const auto verified = run({"/usr/bin/openssl", "dgst", "-sha256", "-verify", (work_dir / "pub.pem").string(),
                               "-signature", (work_dir / "sig.der").string(), message.string()});
    verdict.detail = verified.out + verified.err;
    verdict.verified = verified.exit_code == 0 && verified.out.find("Verified OK") != std::string::npos;
    return verdict;
}

OpensslVerdict verify_with_openssl(const std::filesystem::path& clip, const std::string& public_key_base64,
                                   const std::string& signature_base64, const std::filesystem::path& work_dir) {
    const auto digest = run({"/usr/bin/openssl", "dgst", "-sha256", "-binary", clip.string()});
    if (digest.out.size() != 32) return {};
    write_file(work_dir / "digest.bin", digest.out);
    // The seal signs the 32-byte digest, which the key hashes once more.
    OpensslVerdict verdict =
        verify_message_with_openssl(work_dir / "digest.bin", public_key_base64, signature_base64, work_dir);
    verdict.digest_hex = hex(reinterpret_cast<const std::uint8_t*>(digest.out.data()), 32);
    return verdict;
}

}  // namespace brivon::testing
