#include "shell/exit_control.hpp"

#include <pthread.h>

namespace brivon::shell {

ExitControl::ExitControl(updates::UpdateState& update_state, std::function<void()> stop_capture,
                         std::function<void(ExitKind)> end_loop)
    : update_state_(update_state), stop_capture_(std::move(stop_capture)), end_loop_(std::move(end_loop)) {}

ExitControl::~ExitControl() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
    if (helper_.joinable()) helper_.join();
}

void ExitControl::quit() { (void)begin(ExitKind::Quit, false); }

Result<void> ExitControl::restart() { return begin(ExitKind::Restart, true); }

void ExitControl::restart_after_install() {
    bool quit_instead = false;
    {
        std::lock_guard lock(mutex_);
        quit_instead = quit_after_install_;
    }
    // The new program is in place either way; it starts at the next start.
    (void)begin(quit_instead ? ExitKind::Quit : ExitKind::Restart, true, true);
}

void ExitControl::wait_until_released() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return released_; });
}

Result<void> ExitControl::begin(ExitKind kind, bool wait_for_answer, bool after_install) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (released_) return {};
        if (state_ == State::Granted) {
            // An exit is on its way; a restart that waits never answers.
            if (wait_for_answer) changed_.wait(lock, [this] { return released_; });
            return {};
        }
        if (state_ == State::Idle) break;
        if (!wait_for_answer) return {};
        changed_.wait(lock, [this] { return state_ != State::Deciding || released_; });
    }
    state_ = State::Deciding;
    refusal_.reset();
    // A helper refused earlier has finished; collect it before starting anew.
    if (helper_.joinable()) {
        lock.unlock();
        helper_.join();
        lock.lock();
    }
    helper_ = std::thread([this, kind, after_install] { run(kind, after_install); });
    if (!wait_for_answer) return {};
    changed_.wait(lock, [this] { return state_ != State::Deciding; });
    if (state_ == State::Idle && refusal_) return fail(*refusal_);
    return {};
}

void ExitControl::run(ExitKind kind, bool after_install) {
    pthread_setname_np(pthread_self(), "brivon-exit");
    // After an install the program on disk is already the new one: the
    // restart goes ahead even when the lock cannot be had.
    std::optional<updates::UpdateState::InstallingGuard> held;
    if (after_install) {
        if (auto raw = update_state_.installing().lock()) held.emplace(std::move(*raw));
    } else {
        auto guard = update_state_.lock_updater();
        // A restart would cut a download short, which a quit may do.
        if (guard && kind == ExitKind::Restart && update_state_.download_running()) {
            guard = fail(updates::kWaitForUpdateText);
        }
        if (!guard) {
            std::lock_guard lock(mutex_);
            refusal_ = guard.error();
            if (kind == ExitKind::Quit && guard.error().text == updates::kWaitForUpdateText) quit_after_install_ = true;
            state_ = State::Idle;
            changed_.notify_all();
            return;
        }
        held.emplace(std::move(*guard));
    }
    if (stop_capture_) {
        try {
            stop_capture_();
        } catch (...) {
            // The exit goes ahead: keeping the program alive would not save
            // the clip either.
        }
    }
    end_loop_(kind);
    std::unique_lock lock(mutex_);
    state_ = State::Granted;
    changed_.notify_all();
    // Hold the updater lock until the process ends.
    changed_.wait(lock, [this] { return released_; });
}

}  // namespace brivon::shell
