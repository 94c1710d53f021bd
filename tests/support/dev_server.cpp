#include "support/dev_server.hpp"

#include <curl/curl.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace brivon::testing {

namespace {

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The node program from the search path (children are started by full path).
std::string node_program() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / "node";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    throw std::runtime_error("node is not on the search path");
}

}  // namespace

DevServer::DevServer() : DevServer(0, 0) {}

DevServer::DevServer(std::uint16_t web_port, std::uint16_t auth_port) {
    const std::filesystem::path root = std::filesystem::path(BRIVON_SOURCE_DIR) / "tools" / "devserver";
    if (!std::filesystem::exists(root / "node_modules" / "busboy")) {
        throw std::runtime_error("tools/devserver has no node_modules: run `npm ci` there (scripts/test does)");
    }
    child_ = std::make_unique<Child>(std::vector<std::string>{
        node_program(), (root / "src" / "main.js").string(), "--test-mode", "--web-port", std::to_string(web_port),
        "--auth-port", std::to_string(auth_port), "--tsa-port", "0"});
    const auto line = child_->read_line(std::chrono::seconds(20));
    if (!line) throw std::runtime_error("the stand-in server did not start");
    const auto ready = nlohmann::json::parse(*line, nullptr, false);
    if (!ready.is_object() || !ready.contains("web")) throw std::runtime_error("unexpected first line: " + *line);
    web_origin_ = ready["web"].get<std::string>();
    auth_origin_ = ready["auth"].get<std::string>();
    tsa_url_ = ready["tsa"].get<std::string>();
    tsa_ca_file_ = ready["tsaCa"].get<std::string>();
}

DevServer::Reply DevServer::call(std::string_view method, std::string_view path, const nlohmann::json& body,
                                 const std::string& token) const {
    Reply reply;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) throw std::runtime_error("curl_easy_init");
    const std::string url = web_origin_ + std::string(path);
    const std::string method_text(method);
    const std::string payload = body.is_null() ? std::string() : body.dump();
    curl_slist* headers = nullptr;
    if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    if (!body.is_null()) headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_text.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
    if (!body.is_null()) curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply.body);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK) throw std::runtime_error(std::string("stand-in call failed: ") + curl_easy_strerror(code));
    return reply;
}

std::string DevServer::demo_token() const {
    const auto reply = call("POST", "/__test/session", {{"email", "demo@brivon.test"}});
    return reply.json()["data"]["access_token"].get<std::string>();
}

void DevServer::script(const nlohmann::json& rule) const {
    const auto reply = call("POST", "/__test/overrides", rule);
    if (reply.status != 201) throw std::runtime_error("script refused: " + reply.body);
}

bool DevServer::saw_request(std::string_view path) const {
    const auto requests = call("GET", "/__test/requests").json();
    for (const auto& request : requests["data"]) {
        if (request["path"] == std::string(path)) return true;
    }
    return false;
}

}  // namespace brivon::testing
