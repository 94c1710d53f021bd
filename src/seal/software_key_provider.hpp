#pragma once
// The software key provider: the P-256 private key as an unencrypted PKCS#8
// file (mode 0600) in the keys folder, which only the user can enter. The
// file is placed exclusively (see key_folder.hpp), so concurrent creators
// end with one key. A file that is unreadable, corrupt or of another curve
// is an error and is never replaced.

#include <filesystem>

#include "seal/key_store.hpp"

namespace brivon::seal {

// $XDG_DATA_HOME/brivon-keys/brivon.recorder.key
std::filesystem::path software_key_file();

class SoftwareKeyProvider final : public KeyProvider {
public:
    explicit SoftwareKeyProvider(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

    Result<std::unique_ptr<KeyHandle>> open_key() override;
    Result<std::unique_ptr<KeyHandle>> create_key() override;
    std::string_view name() const override { return "software"; }

private:
    std::filesystem::path key_file_;
};

}  // namespace brivon::seal
