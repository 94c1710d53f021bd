#include "support/webdriver.hpp"

#include <curl/curl.h>

#include <fstream>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "core/base64.hpp"
#include "support/http_server.hpp"

namespace brivon::testing {

namespace {

size_t append(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The script the driver runs: the body inside an async function, its
// outcome handed to the driver's callback.
std::string wrap(const std::string& body) {
    return "const done = arguments[arguments.length - 1];\n"
           "const args = Array.prototype.slice.call(arguments, 0, arguments.length - 1)[0] || [];\n"
           "(async () => {\n" +
           body +
           "\n})().then((value) => done({ ok: true, value: value === undefined ? null : value }),\n"
           "  (error) => done({ ok: false, error: typeof error === 'string' ? error\n"
           // The shell refuses a call with {code, message}: its sentence is the outcome.
           "    : (error && typeof error.code === 'string' && !(error instanceof Error)) ? error.message\n"
           "    : (error && error.message !== undefined ? error.name + ': ' + error.message : String(error)) }));";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ScriptOutcome& outcome) {
    if (outcome.ok) return out << "ok " << outcome.value.dump();
    return out << "error " << outcome.error;
}

WebDriver::WebDriver(std::uint16_t inspector_port, std::chrono::milliseconds session_timeout) {
    port_ = free_loopback_port();
    driver_ =
        std::make_unique<Child>(std::vector<std::string>{"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port_),
                                                         "--target=127.0.0.1:" + std::to_string(inspector_port)});
    const auto deadline = std::chrono::steady_clock::now() + session_timeout;
    Json capabilities = {{"capabilities", {{"alwaysMatch", Json::object()}}}};
    while (std::chrono::steady_clock::now() < deadline) {
        long status = 0;
        Json answer = request("POST", "/session", &capabilities, &status);
        if (status == 200 && answer.contains("sessionId")) {
            session_ = answer["sessionId"].get<std::string>();
            Json timeouts = {{"script", 60000}};
            request("POST", "/session/" + session_ + "/timeouts", &timeouts);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    throw std::runtime_error("no WebDriver session with the program");
}

WebDriver::~WebDriver() {
    if (!session_.empty()) {
        try {
            request("DELETE", "/session/" + session_);
        } catch (...) {
        }
    }
    driver_.reset();
}

Json WebDriver::request(const std::string& method, const std::string& path, const Json* body, long* status) {
    CURL* curl = curl_easy_init();
    std::string out;
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    const std::string text = body != nullptr ? body->dump() : std::string();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    const CURLcode code = curl_easy_perform(curl);
    long http_status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &http_status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (status != nullptr) *status = code == CURLE_OK ? http_status : 0;
    if (code != CURLE_OK) return Json();
    Json parsed = Json::parse(out, nullptr, false);
    return parsed.is_object() && parsed.contains("value") ? parsed["value"] : Json();
}

bool WebDriver::screenshot(const std::filesystem::path& png) {
    const Json picture = request("GET", "/session/" + session_ + "/screenshot");
    if (!picture.is_string()) return false;
    const auto bytes = base64_decode(picture.get<std::string>());
    if (!bytes || bytes->empty()) return false;
    std::ofstream out(png, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return static_cast<bool>(out);
}

ScriptOutcome WebDriver::run(const std::string& body, const Json& args) {
    Json request_body = {{"script", wrap(body)}, {"args", Json::array({args})}};
    long status = 0;
    Json answer = request("POST", "/session/" + session_ + "/execute/async", &request_body, &status);
    ScriptOutcome outcome;
    if (status != 200 || !answer.is_object() || !answer.contains("ok")) {
        outcome.error = "driver: " + answer.dump();
        return outcome;
    }
    outcome.ok = answer["ok"].get<bool>();
    if (outcome.ok) {
        outcome.value = answer["value"];
    } else {
        outcome.error = answer["error"].is_string() ? answer["error"].get<std::string>() : answer["error"].dump();
    }
    return outcome;
}

bool WebDriver::click(const std::string& css_selector) {
    Json find = {{"using", "css selector"}, {"value", css_selector}};
    long status = 0;
    Json element = request("POST", "/session/" + session_ + "/element", &find, &status);
    if (status != 200 || !element.is_object() || element.empty()) return false;
    // The element reference is the one member of the answer.
    const std::string id = element.begin().value().get<std::string>();
    Json none = Json::object();
    request("POST", "/session/" + session_ + "/element/" + id + "/click", &none, &status);
    return status == 200;
}

std::vector<std::string> WebDriver::window_handles() {
    Json answer = request("GET", "/session/" + session_ + "/window/handles");
    std::vector<std::string> handles;
    if (answer.is_array()) {
        for (const auto& handle : answer) handles.push_back(handle.get<std::string>());
    }
    return handles;
}

void WebDriver::switch_to(const std::string& handle) {
    Json body = {{"handle", handle}};
    request("POST", "/session/" + session_ + "/window", &body);
}

bool WebDriver::wait_for_page(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto outcome =
            run("return document.readyState === 'complete' && typeof window.brivonShell === 'object';");
        if (outcome.ok && outcome.value == true) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace brivon::testing
