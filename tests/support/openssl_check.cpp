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

OpensslVerdict verify_with_openssl(const std::filesystem::path& clip, const std::string& public_key_base64,
                                   const std::string& signature_base64, const std::filesystem::path& work_dir) {
    OpensslVerdict verdict;
    const auto digest = run({"/usr/bin/openssl", "dgst", "-sha256", "-binary", clip.string()});
    if (digest.out.size() != 32) return verdict;
    verdict.digest_hex = hex(reinterpret_cast<const std::uint8_t*>(digest.out.data()), 32);
    write_file(work_dir / "digest.bin", digest.out);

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
                               "-signature", (work_dir / "sig.der").string(), (work_dir / "digest.bin").string()});
    verdict.detail = verified.out + verified.err;
    verdict.verified = verified.exit_code == 0 && verified.out.find("Verified OK") != std::string::npos;
    return verdict;
}

}  // namespace brivon::testing
