#pragma once
// The device signing key behind a key store of providers tried in order.
//
// A provider keeps P-256 private keys that never leave it. Opening looks for
// an existing key in every provider first, so a key already present is
// always found before anything is created; only then does each provider in
// turn try to create one. The TPM provider comes first, the software
// provider last: a computer keeps the key it has, and a new one goes into
// the TPM when one can be used. Nothing is kept between operations:
// each one opens its key and releases it when done.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "seal/key_folder.hpp"
#include "seal/openssl.hpp"

namespace brivon::seal {

inline constexpr std::string_view kDeviceKeyName = "brivon.recorder";
inline constexpr Failure kSealFailedText{"seal-failed", "The recording could not be sealed."};

// One opened key. Released when the object goes.
class KeyHandle {
public:
    virtual ~KeyHandle() = default;
    // ECDSA over a 32-byte hash value as given.
    virtual Result<openssl::RawSignature> sign_digest(const openssl::Digest& digest) = 0;
    virtual bool verify_digest(const openssl::Digest& digest, std::span<const std::uint8_t> signature) = 0;
    virtual Result<openssl::PublicPoint> public_point() = 0;
};

class KeyProvider {
public:
    virtual ~KeyProvider() = default;
    // The existing device key; null when this provider holds none; an
    // error when it holds one that cannot be used now (a damaged file, a
    // TPM that is gone). Such a key stops the search: nothing is created
    // beside it, or the device would quietly change its identity.
    virtual Result<std::unique_ptr<KeyHandle>> open_key() = 0;
    // Creates the device key. Never replaces a key of the same name: when
    // one appears meanwhile (another process created it), that one is
    // opened instead, or the creation fails.
    virtual Result<std::unique_ptr<KeyHandle>> create_key() = 0;
    // What the provider is called where a person is told which one holds
    // the key: "tpm" or "software".
    virtual std::string_view name() const = 0;
};

using KeyProviders = std::vector<std::unique_ptr<KeyProvider>>;

// What a provider's creation ends with once it tried to place its new key
// file: its own key (own_key()) when placed; when another process placed
// its key first, that key, never ours; otherwise kSealFailedText.
template <class OwnKey>
Result<std::unique_ptr<KeyHandle>> key_after_placing(Placed placed, KeyProvider& provider, OwnKey&& own_key) {
    switch (placed) {
        case Placed::Yes:
            return own_key();
        case Placed::Taken: {
            auto theirs = provider.open_key();
            if (theirs && !*theirs) return fail(kSealFailedText);
            return theirs;
        }
        case Placed::Failed:
            break;
    }
    return fail(kSealFailedText);
}

// The providers of this computer, in the order they are tried, resolved
// anew on every call.
KeyProviders device_key_providers();

// Opens the existing key in the first provider that has one, else creates
// it in the first provider that can; otherwise kSealFailedText. A key that
// exists but cannot be opened is kSealFailedText too, with nothing created.
Result<std::unique_ptr<KeyHandle>> open_device_key(const KeyProviders& providers);
Result<std::unique_ptr<KeyHandle>> open_device_key();

// Which provider holds the existing device key, without creating one:
// its name and the opened key; neither when no provider holds a key;
// kSealFailedText when the key that exists cannot be used.
struct FoundKey {
    std::string_view provider;
    std::unique_ptr<KeyHandle> key;
};
Result<std::optional<FoundKey>> find_device_key(const KeyProviders& providers);

}  // namespace brivon::seal
