#pragma once
// Fetches the time-stamps of sealed clips in the background.
//
// Nothing is sent unless the build has an authority and the person turned
// time-stamps on. A stop writes its requests beside the seal and hands the
// clip over; the thread "brivon-stamps" then asks the authority and keeps a
// reply only once it checked it (granted, for the requested digest and
// nonce, signed by a certificate that chains to the build's trust anchors).
// A failing, wrong or unreachable authority never fails or delays a stop:
// its requests stay and are sent again when time-stamps are next turned on,
// which the page does at every start before anything is synced. Until then
// the clip shows that its time-stamp is still to come.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/json.hpp"
#include "seal/openssl.hpp"
#include "timestamps/authority.hpp"

namespace brivon::timestamps {

// What set_time_stamps answers: the authority's host (nothing when this
// build has none), whether time-stamps are on, and how many time-stamps
// are still to come.
struct StampStatus {
    std::optional<std::string> authority;
    bool on = false;
    std::uint64_t waiting = 0;
};

Json stamp_status_json(const StampStatus& status);

class TimeStamper {
public:
    explicit TimeStamper(AuthoritySettings settings);
    ~TimeStamper();
    TimeStamper(const TimeStamper&) = delete;
    TimeStamper& operator=(const TimeStamper&) = delete;

    // The person's choice. Turning them on (also the first time after a
    // start) sends every request still without its reply. Without an
    // authority they stay off.
    StampStatus set_enabled(bool on);

    // After a stop sealed a clip: when time-stamps are on, writes the
    // clip's requests (and its statement's, given its text) and queues
    // them. Touches no network; returns at once.
    void after_seal(const std::filesystem::path& clip, const seal::openssl::Digest& digest,
                    const std::optional<std::string>& statement_text);

    // Blocks until the queue is empty and nothing is being asked; for
    // tests and for the program's end.
    void wait_idle();

private:
    struct Scan {};
    using Job = std::variant<Scan, std::filesystem::path>;

    void enqueue(Job job);
    void run();
    void fetch(const std::filesystem::path& clip);
    bool enabled() const;

    const AuthoritySettings settings_;
    const bool configured_;
    std::atomic<bool> on_{false};
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    std::thread thread_;
};

}  // namespace brivon::timestamps
