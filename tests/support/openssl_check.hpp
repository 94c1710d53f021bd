#pragma once
// Checking a clip's seal with nothing but the openssl command.

#include <filesystem>
#include <string>

namespace brivon::testing {

struct OpensslVerdict {
    bool verified = false;
    std::string digest_hex;  // openssl's SHA-256 of the clip
    std::string detail;      // what openssl printed
};

// Verifies the Base64 r||s signature over the 32-byte SHA-256 of the clip
// with the Base64 SubjectPublicKeyInfo: the digest by `openssl dgst`, the
// key by `openssl pkey`, the signature turned into DER by `openssl
// asn1parse`. Scratch files go into work_dir.
OpensslVerdict verify_with_openssl(const std::filesystem::path& clip, const std::string& public_key_base64,
                                   const std::string& signature_base64, const std::filesystem::path& work_dir);

// Verifies the Base64 r||s signature over SHA-256 of the message file's
// bytes (as `openssl dgst -sha256 -verify` takes it). digest_hex is left
// empty.
OpensslVerdict verify_message_with_openssl(const std::filesystem::path& message, const std::string& public_key_base64,
                                           const std::string& signature_base64, const std::filesystem::path& work_dir);

}  // namespace brivon::testing
