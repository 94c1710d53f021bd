#pragma once
// A real update feed for tests: a minisign key pair made by the minisign
// command, packages signed by it, and an HTTPS server on a free loopback
// port (tests/updates/feed_server.py) whose self-signed certificate only the
// program under test is told to trust.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace brivon::testing {

// A minisign key pair without a password, made by `minisign -G -W`.
class SigningKey {
public:
    explicit SigningKey(const std::filesystem::path& folder);
    // The public key as the updater setting holds it: the Base64 text of
    // the public-key file.
    const std::string& setting() const { return setting_; }
    const std::filesystem::path& public_file() const { return public_; }
    // Signs file with `minisign -S` and the given trusted comment; the text
    // of the signature file.
    std::string sign(const std::filesystem::path& file, const std::string& trusted_comment) const;

private:
    std::filesystem::path public_;
    std::filesystem::path secret_;
    std::string setting_;
};

class UpdateFeed {
public:
    UpdateFeed();
    ~UpdateFeed();
    UpdateFeed(const UpdateFeed&) = delete;
    UpdateFeed& operator=(const UpdateFeed&) = delete;

    // The folder the server serves, and its address for a path in it.
    const std::filesystem::path& root() const { return root_.path(); }
    std::string url(const std::string& path) const;
    // The endpoint setting, with its {{target}} and {{arch}} placeholders.
    std::string endpoint() const;
    // The file under root() that the endpoint names for this machine.
    std::filesystem::path manifest_file() const;
    const std::filesystem::path& certificate() const { return certificate_; }

    // Writes latest.json.
    void publish(const Json& manifest) const;
    // Every path asked for so far.
    std::vector<std::string> requests() const;
    // Lets the "held/" downloads finish.
    void release_held() const;

private:
    TempDir root_;
    TempDir secrets_;
    std::filesystem::path certificate_;
    std::unique_ptr<Child> server_;
    std::uint16_t port_ = 0;
};

// A manifest for a package at address, signed as signature.
Json manifest(const std::string& version, const std::string& address, const std::string& signature,
              const std::optional<std::string>& notes = "Smoother brushes.");

// The files of a folder, by name, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

// The updater settings of a test program for this feed and key.
Env feed_environment(const UpdateFeed& feed, const std::string& public_key_setting);

}  // namespace brivon::testing
