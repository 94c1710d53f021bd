#pragma once
// Work handed to the UI thread, the one that runs the GTK main loop and owns
// every window, the tray and the shortcuts.
//
// Other threads post work or call and wait for its result. The UI thread
// itself never waits on another thread.

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>

namespace brivon::shell {

class UiThread {
public:
    // Made on the thread that will run the main loop.
    UiThread();

    bool is_current() const { return std::this_thread::get_id() == owner_; }

    // Runs fn on the UI thread soon; at once when already on it.
    void post(std::function<void()> fn) const;

    // Runs fn on the UI thread and returns its result; nothing when the main
    // loop has ended and fn can no longer run.
    template <class F>
    auto call(F fn) const
        -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, bool, std::invoke_result_t<F>>> {
        using R = std::invoke_result_t<F>;
        using Out = std::conditional_t<std::is_void_v<R>, bool, R>;
        if (is_current()) {
            if constexpr (std::is_void_v<R>) {
                fn();
                return true;
            } else {
                return fn();
            }
        }
        auto promise = std::make_shared<std::promise<Out>>();
        auto future = promise->get_future();
        post([promise, fn = std::move(fn)]() mutable {
            if constexpr (std::is_void_v<R>) {
                fn();
                promise->set_value(true);
            } else {
                promise->set_value(fn());
            }
        });
        return wait(future);
    }

    // Marks the main loop as ended: callers stop waiting for posted work.
    void mark_stopped() const;

    // Waits (never on the UI thread) for what posted work promised; nothing
    // when the main loop ends first.
    template <class T>
    std::optional<T> wait(std::future<T>& future) const {
        while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (stopped()) return std::nullopt;
        }
        return future.get();
    }

private:
    bool stopped() const { return stopped_.load(); }

    std::thread::id owner_;
    mutable std::atomic<bool> stopped_{false};
};

}  // namespace brivon::shell
