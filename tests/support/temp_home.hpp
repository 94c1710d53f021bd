#pragma once
// A private home for one test: HOME and the XDG folders point into a fresh
// temporary folder for the object's life, and back afterwards. The device
// key's TPM is turned off (BRIVON_TPM_TCTI=none) for the same time.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace brivon::testing {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& home() const { return dir_.path(); }
    std::filesystem::path data_home() const { return home() / ".local" / "share"; }
    std::filesystem::path config_home() const { return home() / ".config"; }

    // Names the Videos and Documents folders in user-dirs.dirs (created
    // when create is true).
    void set_user_dirs(const std::optional<std::filesystem::path>& videos,
                       const std::optional<std::filesystem::path>& documents, bool create = true);

    // The same variables for a child process.
    Env env() const;

private:
    TempDir dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace brivon::testing
