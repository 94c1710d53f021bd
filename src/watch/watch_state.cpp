#include "watch/watch_state.hpp"

#include <utility>

#include "platform/linux/quit_signal.hpp"

namespace brivon::watch {

namespace {

void end(std::thread& thread, const std::shared_ptr<platform::QuitSignal>& quit) {
    if (quit) quit->raise();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    if (thread.joinable()) thread.detach();
}

}  // namespace

WatchState::WatchState() = default;

WatchState::~WatchState() { end_thread(); }

void WatchState::install_thread(std::thread thread, std::shared_ptr<platform::QuitSignal> quit) {
    std::thread old_thread;
    std::shared_ptr<platform::QuitSignal> old_quit;
    {
        std::lock_guard lock(slot_mutex_);
        old_thread = std::exchange(thread_, std::move(thread));
        old_quit = std::exchange(quit_, std::move(quit));
    }
    // A thread left from an earlier watch serves an old generation and ends
    // at its next turn anyway; it is waited for rather than let go, so that
    // no thread outlives the state it works on.
    end(old_thread, old_quit);
}

void WatchState::end_thread() {
    std::thread thread;
    std::shared_ptr<platform::QuitSignal> quit;
    {
        std::lock_guard lock(slot_mutex_);
        thread = std::move(thread_);
        quit = std::move(quit_);
    }
    end(thread, quit);
}

}  // namespace brivon::watch
