#include "timestamps/stamper.hpp"

#include <pthread.h>

#include "seal/rfc3161.hpp"
#include "timestamps/authority_client.hpp"
#include "timestamps/stamp_files.hpp"

namespace brivon::timestamps {

Json stamp_status_json(const StampStatus& status) {
    Json out = Json::object();
    out["authority"] = status.authority ? Json(*status.authority) : Json(nullptr);
    out["on"] = status.on;
    out["waiting"] = status.waiting;
    return out;
}

TimeStamper::TimeStamper(AuthoritySettings settings)
    : settings_(std::move(settings)), configured_(is_configured(settings_)) {}

TimeStamper::~TimeStamper() {
    {
        std::lock_guard lock(mutex_);
        cancel_.store(true);
        jobs_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool TimeStamper::enabled() const { return configured_ && on_.load(); }

StampStatus TimeStamper::set_enabled(bool on) {
    StampStatus status;
    if (configured_) status.authority = authority_host(settings_.url);
    // Counted before anything is sent, so the answer tells what was still
    // to come when the choice was made.
    if (configured_) {
        for (const auto& clip : clips_waiting_for_stamps()) status.waiting += pending_stamps(clip).size();
    }
    const bool was_on = on_.exchange(on && configured_);
    status.on = enabled();
    if (status.on && !was_on) enqueue(Scan{});
    return status;
}

void TimeStamper::after_seal(const std::filesystem::path& clip, const seal::openssl::Digest& digest,
                             const std::optional<std::string>& statement_text) {
    if (!enabled()) return;
    // Written before anything is sent: a request that is never answered,
    // even across a crash, is sent again at the next start.
    (void)write_stamp_requests(clip, digest, statement_text);
    enqueue(clip);
}

void TimeStamper::wait_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return (jobs_.empty() && !busy_) || cancel_.load(); });
}

void TimeStamper::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (cancel_.load()) return;
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread now: the requests stay for the next start.
                jobs_.clear();
            }
        }
    }
    changed_.notify_all();
}

void TimeStamper::run() {
    pthread_setname_np(pthread_self(), "brivon-stamps");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !jobs_.empty() || cancel_.load(); });
            if (cancel_.load()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
        }
        try {
            if (const auto* clip = std::get_if<std::filesystem::path>(&job)) {
                fetch(*clip);
            } else {
                for (const auto& waiting : clips_waiting_for_stamps()) fetch(waiting);
            }
        } catch (...) {
            // Whatever went wrong, the requests stay for the next start.
        }
    }
}

void TimeStamper::fetch(const std::filesystem::path& clip) {
    for (const auto& pending : pending_stamps(clip)) {
        if (!enabled() || cancel_.load()) return;
        const auto reply = ask_authority(settings_.url, pending.request, cancel_);
        if (!reply) continue;
        const auto check =
            seal::rfc3161::check_reply(*reply, pending.digest, pending.request, settings_.trust_anchors_pem);
        // A reply that does not check out is never kept: the request stays
        // and is sent again later.
        if (check.verdict == seal::rfc3161::TokenVerdict::Ok) (void)keep_stamp(clip, pending.subject, *reply);
    }
}

}  // namespace brivon::timestamps
