#include "support/update_feed.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/base64.hpp"
#include "updates/update_settings.hpp"

namespace brivon::testing {

namespace fs = std::filesystem;

namespace {

const std::string kFeedServer = std::string(BRIVON_SOURCE_DIR) + "/tests/updates/feed_server.py";

void must(const Finished& finished, const std::string& what) {
    if (finished.exit_code != 0)
        throw std::runtime_error(what + " failed (exit " + std::to_string(finished.exit_code) + "): " + finished.err +
                                 finished.out);
}

}  // namespace

SigningKey::SigningKey(const fs::path& folder) : public_(folder / "minisign.pub"), secret_(folder / "minisign.key") {
    fs::remove(public_);
    fs::remove(secret_);
    must(run({"/usr/bin/minisign", "-G", "-W", "-p", public_.string(), "-s", secret_.string()}), "minisign -G");
    const std::string text = read_file(public_);
    setting_ = base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string SigningKey::sign(const fs::path& file, const std::string& trusted_comment) const {
    const fs::path signature = file.string() + ".minisig";
    fs::remove(signature);
    must(run({"/usr/bin/minisign", "-S", "-s", secret_.string(), "-m", file.string(), "-x", signature.string(), "-t",
              trusted_comment}),
         "minisign -S");
    const std::string text = read_file(signature);
    fs::remove(signature);
    return text;
}

UpdateFeed::UpdateFeed() : certificate_(secrets_.path() / "feed.crt") {
    const fs::path key = secrets_.path() / "feed.key";
    must(run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.string(),
              "-out", certificate_.string()}),
         "openssl req");
    server_ =
        std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", kFeedServer, "--root", root().string(),
                                                         "--cert", certificate_.string(), "--key", key.string()});
    const auto line = server_->read_line(std::chrono::seconds(30));
    if (!line) throw std::runtime_error("the feed server did not start");
    port_ = static_cast<std::uint16_t>(std::stoi(*line));
}

UpdateFeed::~UpdateFeed() { server_.reset(); }

std::string UpdateFeed::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::string UpdateFeed::endpoint() const { return url("kelmar/{{target}}-{{arch}}/latest.json"); }

fs::path UpdateFeed::manifest_file() const {
    return root() / "kelmar" / ("linux-" + std::string(updates::feed_arch())) / "latest.json";
}

void UpdateFeed::publish(const Json& manifest) const {
    fs::create_directories(manifest_file().parent_path());
    write_file(manifest_file(), manifest.dump());
}

std::vector<std::string> UpdateFeed::requests() const {
    std::vector<std::string> lines;
    std::ifstream in(root() / "requests.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void UpdateFeed::release_held() const { write_file(root() / "release", ""); }

Json manifest(const std::string& version, const std::string& address, const std::string& signature,
              const std::optional<std::string>& notes) {
    Json out = Json::object();
    out["version"] = version;
    out["notes"] = notes ? Json(*notes) : Json(nullptr);
    out["date"] = "2026-12-01T10:00:00Z";
    out["url"] = address;
    out["signature"] = signature;
    return out;
}

std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Env feed_environment(const UpdateFeed& feed, const std::string& public_key_setting) {
    return {
        {"BRIVON_TEST_UPDATE_ENDPOINT", feed.endpoint()},
        {"BRIVON_TEST_UPDATE_PUBKEY", public_key_setting},
        {"BRIVON_TEST_UPDATE_CA_FILE", feed.certificate().string()},
    };
}

}  // namespace brivon::testing
