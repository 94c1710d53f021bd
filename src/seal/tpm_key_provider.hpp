#pragma once
// The TPM key provider: the device key made inside a TPM 2.0, kept as a
// key blob (see tpm.hpp) in the keys folder beside where the software key
// would be, with the same care (mode 0600, placed exclusively, never
// replaced). Copying the blob gives nothing: only the TPM that made it can
// load it.
//
// Which TPM: the TCTI configuration in $BRIVON_TPM_TCTI, by default the
// kernel's resource manager "device:/dev/tpmrm0"; "none" turns the TPM
// off. No usable TPM means no key is created here and the software
// provider makes one; but once a blob exists, a TPM that cannot load it is
// an error, never a reason to make a second key.

#include <filesystem>
#include <string>

#include "seal/key_store.hpp"

namespace brivon::seal {

inline constexpr std::string_view kTpmTctiVariable = "BRIVON_TPM_TCTI";
inline constexpr std::string_view kDefaultTpmTcti = "device:/dev/tpmrm0";
inline constexpr std::string_view kNoTpm = "none";

// $BRIVON_TPM_TCTI when set and not empty, else the default.
std::string tpm_tcti_setting();

// Keeps the TPM software stack from writing its own error lines to
// standard error, unless TSS2_LOG is set. Call before any thread starts.
void quiet_tpm_stack_logging();

class TpmKeyProvider final : public KeyProvider {
public:
    TpmKeyProvider(std::filesystem::path folder, std::string tcti)
        : folder_(std::move(folder)), tcti_(std::move(tcti)) {}

    Result<std::unique_ptr<KeyHandle>> open_key() override;
    Result<std::unique_ptr<KeyHandle>> create_key() override;
    std::string_view name() const override { return "tpm"; }

private:
    std::filesystem::path folder_;
    std::string tcti_;
};

}  // namespace brivon::seal
