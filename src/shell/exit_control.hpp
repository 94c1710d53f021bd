#pragma once
// The two ways the program ends on request: the tray's quit item and the
// restart that `relaunch` asks for.
//
// Both take the updater lock first, so neither can cut an install short, and
// both stop a running recording as a stop does (its clip, facts and seal)
// before the event loop is asked to end. The signals that end a program
// take the quit's way. The lock is taken on a helper thread, never
// on the UI thread, because a starting recording may hold it for seconds.
// Once granted, the helper keeps holding the lock until the process is gone,
// so no install can begin between the capture stop and the exit.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/result.hpp"
#include "updates/update_state.hpp"

namespace brivon::shell {

enum class ExitKind { Quit, Restart };

class ExitControl {
public:
    // stop_capture stops any running recording and returns once its clip,
    // facts and seal are written; end_loop asks the UI thread to end the event loop for the
    // given exit. Both are called on the helper thread.
    ExitControl(updates::UpdateState& update_state, std::function<void()> stop_capture,
                std::function<void(ExitKind)> end_loop);
    // Lets a helper that holds the updater lock go, and joins it. In the
    // program this never runs: the process ends while the lock is held.
    ~ExitControl();
    ExitControl(const ExitControl&) = delete;
    ExitControl& operator=(const ExitControl&) = delete;

    // The tray's quit: returns at once, and ignored while an exit is already
    // under way. An install's download does not hold it: the program ends
    // and the download with it. During the install step that follows, the
    // quit is kept for its end: the program then ends instead of restarting.
    void quit();

    // The restart: waits for the updater lock's answer and returns its
    // refusal text, or success once the loop has been asked to end. Refused
    // with "Wait for the update to finish." while an install downloads too.
    Result<void> restart();

    // The restart that ends an install: the installed program has been
    // replaced and "installing" is still set, which refuses every other
    // exit. The updater lock is not asked; the "installing" lock is held
    // until the process ends, as a granted exit holds the updater lock.
    // Returns once the loop has been asked to end.
    void restart_after_install();

    // Blocks until the object goes; the restart command waits here so that
    // it never answers.
    void wait_until_released();

private:
    Result<void> begin(ExitKind kind, bool wait_for_answer, bool after_install = false);
    void run(ExitKind kind, bool after_install);

    updates::UpdateState& update_state_;
    std::function<void()> stop_capture_;
    std::function<void(ExitKind)> end_loop_;

    std::mutex mutex_;
    std::condition_variable changed_;
    enum class State { Idle, Deciding, Granted };
    State state_ = State::Idle;
    std::optional<Error> refusal_;  // the last attempt's refusal
    bool released_ = false;
    bool quit_after_install_ = false;  // a quit came during an install step
    std::thread helper_;
};

}  // namespace brivon::shell
