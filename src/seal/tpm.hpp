#pragma once
// The one place the TPM software stack (tpm2-tss: ESAPI, the TCTI loader,
// marshalling) is used: a P-256 ECDSA signing key made inside a TPM 2.0 and
// kept outside it as a key blob that only that TPM can load.
//
// The key is a child of the owner hierarchy's storage key, which the TPM
// derives anew from its own secret seed on every use (the same template
// gives the same key), so nothing is stored in the TPM. The blob holds the
// key's public area and its private area wrapped by that storage key: on
// another TPM, or after the TPM was cleared, it does not load. The key is
// fixed to its TPM and its parent and its private half was made inside, so
// the TPM never lets it out.
//
// Every call connects, works and disconnects; nothing is kept between
// calls, so calls on different threads never share a connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "seal/openssl.hpp"

struct ESYS_CONTEXT;
struct TSS2_TCTI_OPAQUE_CONTEXT_BLOB;

namespace brivon::seal::tpm {

// Whether the TCTI configuration text is one this program hands to the
// loader: "device", "swtpm", "mssim" or "tabrmd", optionally followed by
// ":" and that TCTI's own configuration, 1,024 bytes at most. Other names
// would have the loader open a library of that name.
bool is_allowed_tcti(std::string_view tcti);

// One connection to the TPM, closed when it goes.
class Connection {
public:
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ESYS_CONTEXT* context() const { return esys_; }

    static std::unique_ptr<Connection> open(const std::string& tcti);

private:
    Connection(TSS2_TCTI_OPAQUE_CONTEXT_BLOB* tcti, ESYS_CONTEXT* esys) : tcti_(tcti), esys_(esys) {}
    TSS2_TCTI_OPAQUE_CONTEXT_BLOB* tcti_;
    ESYS_CONTEXT* esys_;
};

// Makes a new key in the TPM and gives its blob.
std::optional<std::string> create_key_blob(Connection& tpm);

// The public point a blob names, read without the TPM. Empty when the blob
// is not one of ours: a P-256 ECDSA signing key fixed to its TPM.
std::optional<openssl::PublicPoint> blob_public_point(std::string_view blob);

// A key loaded into the TPM from its blob, flushed when it goes.
class LoadedKey {
public:
    ~LoadedKey();
    LoadedKey(const LoadedKey&) = delete;
    LoadedKey& operator=(const LoadedKey&) = delete;

    // Loads the blob; empty when this TPM cannot (another TPM's blob, a
    // damaged one, a TPM that refuses).
    static std::unique_ptr<LoadedKey> load(std::unique_ptr<Connection> tpm, std::string_view blob);

    // ECDSA with the key over a 32-byte hash value as given, r then s.
    std::optional<openssl::RawSignature> sign_digest(const openssl::Digest& digest);
    const openssl::PublicPoint& public_point() const { return point_; }

private:
    LoadedKey(std::unique_ptr<Connection> tpm, std::uint32_t handle, const openssl::PublicPoint& point)
        : tpm_(std::move(tpm)), handle_(handle), point_(point) {}
    std::unique_ptr<Connection> tpm_;
    std::uint32_t handle_;
    openssl::PublicPoint point_;
};

}  // namespace brivon::seal::tpm
