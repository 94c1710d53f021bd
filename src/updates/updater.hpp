#pragma once
// The update commands: the check against the signed feed, the install
// (download with progress into a file beside the program, minisign
// verification, the checks that the new program runs, its replacement of the
// installed program, restart) and the cancel of an install's download.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "updates/update_settings.hpp"
#include "updates/update_state.hpp"

namespace brivon::recorder {
struct RecorderState;
}

namespace brivon::updates {

inline constexpr Failure kOpenSettingsText{"update-from-settings", "Open Settings to update Brivon."};
inline constexpr Failure kNotConfiguredCorrectlyText{"updates-misconfigured",
                                                     "Updates are not configured correctly in this build."};
inline constexpr Failure kCheckFailedText{"update-check-failed",
                                          "Updates could not be checked. Check your connection and try again."};
inline constexpr Failure kInsecureDownloadText{"update-insecure", "The update download must use a secure connection."};
inline constexpr Failure kRecorderBusyText{"recorder-busy", "The recorder is busy."};
inline constexpr Failure kStopRecordingText{"update-while-recording", "Stop recording before updating."};
inline constexpr Failure kCheckFirstText{"update-check-first", "Check for updates first."};
inline constexpr Failure kDownloadFailedText{"update-download-failed",
                                             "The update could not be downloaded or verified. Try again."};
inline constexpr Failure kInstallFailedText{"update-install-failed", "The update could not be installed. Try again."};
inline constexpr Failure kDownloadCancelledText{"update-cancelled", "The update download was cancelled."};

inline constexpr std::string_view kUpdateProgressEvent = "update-progress";
inline constexpr std::string_view kMainWindow = "main";

// How long the feed may take to answer, and the package to arrive.
inline constexpr std::chrono::milliseconds kCheckTimeout{30'000};
inline constexpr std::chrono::milliseconds kDownloadTimeout{900'000};
// The largest package the updater takes; it is written to a file beside the
// program, and the program is a few tens of megabytes.
inline constexpr std::size_t kMaxPackageBytes = 512ULL * 1024 * 1024;

class Updater {
public:
    // program is the installed program an install replaces.
    Updater(UpdateState& state, recorder::RecorderState& recorder, EventSink& events, UpdaterSettings settings,
            std::filesystem::path program);

    // Runs once the new program is in place, with the install still marked
    // as running so that nothing else ends or restarts the program; it
    // starts the new program and does not return, or returns false when the
    // new program could not be started (the previous one is then put back).
    // Until it is set, a finished install answers null.
    void set_restart(std::function<bool()> restart) { restart_ = std::move(restart); }

    // The installed program, which an install replaces.
    const std::filesystem::path& program() const { return program_; }

    // The commands, for the window that called.
    Result<Json> check(std::string_view window);
    Result<Json> install(std::string_view window);
    // Ends a running install's download, which then answers
    // kDownloadCancelledText; nothing happens when none runs.
    Result<Json> cancel(std::string_view window);

private:
    Json check_result(const Json& update) const;
    // The install once its update is copied out: download, verification,
    // the install step and the restart.
    Result<Json> download_and_install(const PendingUpdate& update, const UpdateState::CancelFlag& cancel);
    // Why a recording stops an install, or nothing.
    std::optional<Failure> recorder_refusal();

    UpdateState& state_;
    recorder::RecorderState& recorder_;
    EventSink& events_;
    UpdaterSettings settings_;
    std::filesystem::path program_;
    std::function<bool()> restart_;
};

}  // namespace brivon::updates
