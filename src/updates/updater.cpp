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

// Ends the download mark when an install ends in any way.
class DownloadMark {
public:
    explicit DownloadMark(UpdateState& state) : state_(state) {}
    ~DownloadMark() { state_.end_download(); }
    DownloadMark(const DownloadMark&) = delete;
    DownloadMark& operator=(const DownloadMark&) = delete;

private:
    UpdateState& state_;
};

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
    UpdateState::CancelFlag cancel;
    {
        auto updater_lock = state_.lock_updater();
        if (!updater_lock) return fail(updater_lock.error());
        if (auto refused = recorder_refusal()) return fail(*refused);
        {
            auto pending = state_.pending().lock();
            if (!pending) return fail(kUpdaterBusyText);
            if (!(**pending).has_value()) return fail(kCheckFirstText);
            update = ***pending;
        }
        // The download is no install yet: recordings may start and the
        // program may end meanwhile. Only one download runs at a time.
        cancel = state_.begin_download();
        if (!cancel) return fail(kWaitForUpdateText);
    }
    const DownloadMark download(state_);
    return download_and_install(update, cancel);
}

Result<Json> Updater::download_and_install(const PendingUpdate& update, const UpdateState::CancelFlag& cancel) {
    auto download_failed = [&](std::string_view why, bool cancelled = false) {
        report("Update download/verification failed: ", why);
        return fail(cancelled ? kDownloadCancelledText : kDownloadFailedText);
    };
    const auto key = parse_public_key_setting(settings_.public_key);
    if (!key) return download_failed(key.error());
    // What the signature says needs no download: a package for another
    // version or another program is refused before it is fetched.
    const auto signature = check_signature(update.signature, *key, update.version, settings_.package);
    if (!signature) return download_failed(signature.error());

    auto staged = StagedPackage::create(program_);
    if (!staged) {
        report("Update installation failed: ", staged.error());
        return fail(kInstallFailedText);
    }
    FetchRequest request;
    request.url = update.download_url;
    request.timeout = std::chrono::milliseconds(update.download_timeout_ms);
    request.max_bytes = kMaxPackageBytes;
    request.accept = "application/octet-stream";
    request.ca_file = settings_.ca_file;
    request.low_speed_time = settings_.low_speed_time;
    request.cancel = cancel.get();
    const auto downloaded =
        fetch_to_file(request, staged->fd(), [this](std::uint64_t bytes, std::optional<std::uint64_t> total) {
            events_.send_to(kMainWindow, kUpdateProgressEvent, progress("downloading", bytes, total));
        });
    if (!downloaded) {
        const auto& failure = downloaded.error();
        return download_failed(failure.status != 0
                                   ? "Download request failed with status: " + std::to_string(failure.status)
                                   : failure.text,
                               failure.cancelled);
    }
    if (auto verified = verify_package_file(staged->fd(), *signature, *key); !verified) {
        return download_failed(verified.error());
    }
    if (cancel->load()) return download_failed("the download was cancelled", true);

    // The install step: from here on nothing else may start or end the
    // program, and a recording that started meanwhile stops it.
    std::optional<InstallingMark> mark;
    {
        auto updater_lock = state_.lock_updater();
        if (!updater_lock) return fail(updater_lock.error());
        if (auto refused = recorder_refusal()) return fail(*refused);
        **updater_lock = true;
        mark.emplace(state_);
    }
    const std::uint64_t size = *downloaded;
    events_.send_to(kMainWindow, kUpdateProgressEvent, progress("installing", size, size));
    if (auto installed = staged->install(settings_.package, update.version); !installed) {
        report("Update installation failed: ", installed.error());
        return fail(kInstallFailedText);
    }
    // The new program is in place; "installing" stays set so that nothing
    // else ends the program before the restart does.
    if (!restart_ || restart_()) {
        mark->keep();
        return Json(nullptr);
    }
    // The new program could not be started: the previous one goes back.
    report("Update installation failed: ", restore_previous_program(program_)
                                               ? "the new program could not be started; the previous one is back"
                                               : "the new program could not be started");
    return fail(kInstallFailedText);
}

Result<Json> Updater::cancel(std::string_view window) {
    if (window != kMainWindow) return fail(kOpenSettingsText);
    (void)state_.cancel_download();
    return Json(nullptr);
}

std::optional<Failure> Updater::recorder_refusal() {
    auto recording = recorder_.recording.lock();
    if (!recording) return kRecorderBusyText;
    if ((**recording).has_value()) return kStopRecordingText;
    // A clip whose stop is still writing its facts and seal counts as
    // recording: a restart now would leave it unsealed.
    if (recorder_.stop_in_progress()) return kStopRecordingText;
    return std::nullopt;
}

}  // namespace brivon::updates
