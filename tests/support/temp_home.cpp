#include "support/temp_home.hpp"

#include <stdlib.h>

namespace brivon::testing {

namespace {
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "BRIVON_TPM_TCTI"};
}

TempHome::TempHome() {
    for (const char* name : kVariables) {
        const char* value = ::getenv(name);
        saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    for (const auto& [name, value] : env()) ::setenv(name.c_str(), value.c_str(), 1);
    std::filesystem::create_directories(data_home());
    std::filesystem::create_directories(config_home());
}

TempHome::~TempHome() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

Env TempHome::env() const {
    return {{"HOME", home().string()},
            {"XDG_DATA_HOME", data_home().string()},
            {"XDG_CONFIG_HOME", config_home().string()},
            {"XDG_CACHE_HOME", (home() / ".cache").string()},
            // Tests never reach a TPM of the machine: those that want one
            // start a software TPM of their own.
            {"BRIVON_TPM_TCTI", "none"}};
}

void TempHome::set_user_dirs(const std::optional<std::filesystem::path>& videos,
                             const std::optional<std::filesystem::path>& documents, bool create) {
    std::string text = "# written by the test\n";
    if (videos) {
        text += "XDG_VIDEOS_DIR=\"" + videos->string() + "\"\n";
        if (create) std::filesystem::create_directories(*videos);
    }
    if (documents) {
        text += "XDG_DOCUMENTS_DIR=\"" + documents->string() + "\"\n";
        if (create) std::filesystem::create_directories(*documents);
    }
    write_file(config_home() / "user-dirs.dirs", text);
}

}  // namespace brivon::testing
