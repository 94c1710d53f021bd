#pragma once
// What the updater shares with the rest of the program: the update found by
// the last check, whether an install is running, and the download before it.
// Installing replaces the program and restarts it, so work that would be
// lost (starting a recording, quitting, restarting) takes the updater lock
// first. The download that comes before is no install: recordings start and
// the program ends meanwhile; only a restart waits for it (or its cancel).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/poisonable.hpp"
#include "core/result.hpp"

namespace brivon::updates {

inline constexpr Failure kUpdaterBusyText{"updater-busy", "The updater is busy."};
inline constexpr Failure kWaitForUpdateText{"update-running", "Wait for the update to finish."};

// Everything an install needs, as the last successful check found it.
struct PendingUpdate {
    std::string version;
    std::optional<std::string> notes;
    std::string download_url;
    std::string signature;
    std::uint64_t download_timeout_ms = 0;
};

class UpdateState {
public:
    using InstallingGuard = Poisonable<bool>::Guard;

    // The updater lock: the held "installing" lock, which keeps every other
    // taker waiting until the guard goes. Refused while an install runs or
    // once the lock is poisoned.
    Result<InstallingGuard> lock_updater();

    // For the updater itself: the raw locks, taken in the order installing,
    // then pending.
    Poisonable<bool>& installing() { return installing_; }
    Poisonable<std::optional<PendingUpdate>>& pending() { return pending_; }

    // The download of an install. begin_download gives the flag that asks
    // it to stop, or nothing while another one runs; end_download ends it.
    // The download lock is taken alone and briefly.
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;
    CancelFlag begin_download();
    void end_download();
    bool download_running();
    // Asks a running download to stop; false when none runs.
    bool cancel_download();

private:
    Poisonable<bool> installing_;
    Poisonable<std::optional<PendingUpdate>> pending_;
    std::mutex download_mutex_;
    CancelFlag download_;
};

}  // namespace brivon::updates
