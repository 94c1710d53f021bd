#include "seal/key_store.hpp"

#include "seal/key_folder.hpp"
#include "seal/software_key_provider.hpp"
#include "seal/tpm_key_provider.hpp"

namespace brivon::seal {

KeyProviders device_key_providers() {
    KeyProviders providers;
    providers.push_back(std::make_unique<TpmKeyProvider>(keys_folder(), tpm_tcti_setting()));
    providers.push_back(std::make_unique<SoftwareKeyProvider>(software_key_file()));
    return providers;
}

Result<std::optional<FoundKey>> find_device_key(const KeyProviders& providers) {
    for (const auto& provider : providers) {
        auto key = provider->open_key();
        if (!key) return fail(kSealFailedText);
        if (*key) return FoundKey{provider->name(), std::move(*key)};
    }
    return std::optional<FoundKey>();
}

Result<std::unique_ptr<KeyHandle>> open_device_key(const KeyProviders& providers) {
    auto found = find_device_key(providers);
    if (!found) return fail(found.error());
    if (*found) return std::move((*found)->key);
    for (const auto& provider : providers) {
        if (auto key = provider->create_key()) return key;
        // Another process may have made the key while this provider failed
        // to: that one is the device key, and no other may be made now.
        auto made = find_device_key(providers);
        if (!made) return fail(made.error());
        if (*made) return std::move((*made)->key);
    }
    return fail(kSealFailedText);
}

Result<std::unique_ptr<KeyHandle>> open_device_key() { return open_device_key(device_key_providers()); }

}  // namespace brivon::seal
