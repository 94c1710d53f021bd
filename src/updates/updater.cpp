#include "updates/updater.hpp"

#include <curl/curl.h>

#include <iostream>
#include <memory>

#include "recorder/active_recording.hpp"
#include "updates/fetch.hpp"
#include "updates/install.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/version.hpp"

namespace brivon::updates {

namespace {

constexpr std::string_view kHttpsScheme = "https://";

// The only lines the program writes to standard error while it runs.
void report(std::string_view what, std::string_view error) {
    std::cerr << what << error << '\n';
    std::cerr.flush();
}

// An address curl can parse; the scheme is checked on its own, byte for
// byte.
bool parses_as_url(const std::string& address) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    return url && curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
}

// Clears the "installing" mark when an install ends in any way but the
// restart, including an exception.
class InstallingMark {
public:
    explicit InstallingMark(UpdateState& state) : state_(state) {}
    ~InstallingMark() {
        if (!kept_) clear();
    }
    InstallingMark(const InstallingMark&) = delete;
    InstallingMark& operator=(const InstallingMark&) = delete;

    void keep() { kept_ = true; }

private:
    void clear() {
        if (auto guard = state_.installing().lock()) **guard = false;
    }

    UpdateState& state_;
    bool kept_ = false;
};

Json progress(std::string_view phase, std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    Json payload = Json::object();
    payload["phase"] = phase;
    payload["downloaded"] = downloaded;
    payload["total"] = total ? Json(*total) : Json(nullptr);
    return payload;
}

}  // namespace

Updater::Updater(UpdateState& state, recorder::RecorderState& recorder, EventSink& events, UpdaterSettings settings,
                 std::filesystem::path program)
    : state_(state),
      recorder_(recorder),
      events_(events),
      settings_(std::move(settings)),
      program_(std::move(program)) {}

Json Updater::check_result(const Json& update) const {
    Json result = Json::object();
    result["currentVersion"] = settings_.current_version;
    result["configured"] = true;
    result["update"] = update;
    return result;
}

Result<Json> Updater::check(std::string_view window) {
    if (window != kMainWindow) return fail(kOpenSettingsText);
    if (!is_configured(settings_)) {
        Json result = Json::object();
        result["currentVersion"] = settings_.current_version;
        result["configured"] = false;
        result["update"] = nullptr;
        return result;
    }
    // The updater as this build describes it: a key that parses, an https
    // feed and a running version to compare with.
    const auto running = parse_version(settings_.current_version);
    if (!parse_public_key_setting(settings_.public_key) || !settings_.endpoint.starts_with(kHttpsScheme) ||
        !parses_as_url(feed_address(settings_.endpoint)) || !running) {
        return fail(kNotConfiguredCorrectlyText);
    }

    FetchRequest request;
    request.url = feed_address(settings_.endpoint);
    request.timeout = kCheckTimeout;
    request.max_bytes = kMaxManifestBytes;
    request.accept = "application/json";
    request.ca_file = settings_.ca_file;
    const auto reply = fetch(request);
    if (!reply) {
        report("Update check failed: ", reply.error().text);
        return fail(kCheckFailedText);
    }
    std::optional<ReleaseManifest> found;
    // "204 No Content" is the feed's way of saying there is nothing newer.
    if (reply->status != 204) {
        const std::string_view text(reinterpret_cast<const char*>(reply->body.data()), reply->body.size());
        auto manifest = parse_manifest(text);
        if (!manifest) {
            report("Update check failed: ", manifest.error());
            return fail(kCheckFailedText);
        }
        if (compare_versions(*parse_version(manifest->version), *running) > 0) found = std::move(*manifest);
    }
    if (found) {
        if (!found->url.starts_with(kHttpsScheme)) return fail(kInsecureDownloadText);
        if (!parses_as_url(found->url)) {
            report("Update check failed: ", "the download address is not a URL");
            return fail(kCheckFailedText);
        }
    }

    {
        auto updater_lock = state_.lock_updater();
        if (!updater_lock) return fail(updater_lock.error());
        auto pending = state_.pending().lock();
        if (!pending) return fail(kUpdaterBusyText);
        if (found) {
            **pending = PendingUpdate{
                .version = found->version,
                .notes = found->notes,
                .download_url = found->url,
                .signature = found->signature,
                .download_timeout_ms = static_cast<std::uint64_t>(kDownloadTimeout.count()),
            };
        } else {
            (**pending).reset();
        }
    }

    if (!found) return check_result(nullptr);
    Json update = Json::object();
    update["version"] = found->version;
    update["notes"] = found->notes ? Json(*found->notes) : Json(nullptr);
    return check_result(update);
}

Result<Json> Updater::install(std::string_view window) {
    if (window != kMainWindow) return fail(kOpenSettingsText);
    PendingUpdate update;
    std::optional<InstallingMark> mark;
    {
        auto updater_lock = state_.lock_updater();
        if (!updater_lock) return fail(updater_lock.error());
        {
            auto recording = recorder_.recording.lock();
            if (!recording) return fail(kRecorderBusyText);
            if ((**recording).has_value()) return fail(kStopRecordingText);
        }
        // A clip whose stop is still writing its facts and seal counts as
        // recording: a restart now would leave it unsealed.
        if (recorder_.stop_in_progress()) return fail(kStopRecordingText);
        {
            auto pending = state_.pending().lock();
            if (!pending) return fail(kUpdaterBusyText);
            if (!(**pending).has_value()) return fail(kCheckFirstText);
            update = ***pending;
        }
        **updater_lock = true;
        mark.emplace(state_);
    }

    const auto key = parse_public_key_setting(settings_.public_key);
    if (!key) {
        report("Update download/verification failed: ", key.error());
        return fail(kDownloadFailedText);
    }
    FetchRequest request;
    request.url = update.download_url;
    request.timeout = std::chrono::milliseconds(update.download_timeout_ms);
    request.max_bytes = kMaxPackageBytes;
    request.accept = "application/octet-stream";
    request.ca_file = settings_.ca_file;
    const auto package = fetch(request, [this](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
        events_.send_to(kMainWindow, kUpdateProgressEvent, progress("downloading", downloaded, total));
    });
    if (!package) {
        const auto& failure = package.error();
        report("Update download/verification failed: ",
               failure.status != 0 ? "Download request failed with status: " + std::to_string(failure.status)
                                   : failure.text);
        return fail(kDownloadFailedText);
    }
    if (auto verified = verify_package(package->body, update.signature, *key, update.version); !verified) {
        report("Update download/verification failed: ", verified.error());
        return fail(kDownloadFailedText);
    }

    const std::uint64_t size = package->body.size();
    events_.send_to(kMainWindow, kUpdateProgressEvent, progress("installing", size, size));
    if (auto replaced = replace_program(program_, package->body); !replaced) {
        report("Update installation failed: ", replaced.error());
        return fail(kInstallFailedText);
    }
    // The new program is in place; "installing" stays set so that nothing
    // else ends the program before the restart does.
    mark->keep();
    if (restart_) restart_();
    return Json(nullptr);
}

}  // namespace brivon::updates
