#include "seal/key_store.hpp"

#include "seal/software_key_provider.hpp"

namespace brivon::seal {

KeyProviders device_key_providers() {
    KeyProviders providers;
    providers.push_back(std::make_unique<SoftwareKeyProvider>(software_key_file()));
    return providers;
}

Result<std::unique_ptr<KeyHandle>> open_device_key(const KeyProviders& providers) {
    for (const auto& provider : providers) {
        if (auto key = provider->open_key()) return key;
    }
    for (const auto& provider : providers) {
        if (auto key = provider->create_key()) return key;
    }
    return fail(kSealFailedText);
}

Result<std::unique_ptr<KeyHandle>> open_device_key() { return open_device_key(device_key_providers()); }

}  // namespace brivon::seal
