#pragma once
// The native side of window.brivonShell: reads each message a page posts,
// hands it to the right service and settles the page's promise with the
// outcome. Commands go to the command thread (direct ones run there, the
// dispatcher moves background ones to the workers), HTTP requests to a
// worker; window operations and links are handled on the UI thread. Every
// answer reaches the page on the UI thread; nothing here waits.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/worker_pool.hpp"

namespace brivon {
class Backend;
}

namespace brivon::shell {

class CommandThread;
class HttpService;
class UiThread;
class Windows;

inline constexpr Failure kNotAMessageText{"not-a-message", "The shell did not understand that call."};
inline constexpr Failure kArgumentsNotObjectText{"bad-arguments", "The command arguments must be an object."};
inline constexpr Failure kUnknownThemeText{"unknown-theme", "That theme is not known."};
// The page's own window, not a window being recorded.
inline constexpr Failure kPageWindowClosedText{"page-window-closed", "This Brivon window has closed."};

// The scripts that hand answers and events to the page.
std::string settle_script(const Json& id, bool ok, const Json& value);
// A failure as the page receives it: {"code", "message"}.
Json failure_json(const Error& error);
std::string deliver_script(std::string_view event, const Json& payload);

class Bridge {
public:
    Bridge(Backend& backend, CommandThread& commands, const UiThread& ui, const HttpService& http);

    // The windows answers go to; set once they exist.
    void attach(Windows* windows) { windows_ = windows; }

    // One message posted by the page of the window with this label. On the
    // UI thread.
    void handle(std::string_view label, std::string_view message);

private:
    void invoke(const std::string& label, const Json& id, std::shared_ptr<const Json> message);
    void emit(const std::string& label, const Json& id, const Json& message);
    void window_op(const std::string& label, const Json& id, const Json& message);
    void http(const std::string& label, const Json& id, const Json& message);
    void http_abort(const Json& message);
    void open(const std::string& label, const Json& id, const Json& message);

    // Settles the page's call from any thread.
    void answer(const std::string& label, const Json& id, Result<Json> outcome) const;

    Backend& backend_;
    CommandThread& commands_;
    const UiThread& ui_;
    const HttpService& http_;
    Windows* windows_ = nullptr;

    // Requests in flight, by the page's call id, so the page can cancel.
    std::mutex in_flight_mutex_;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> in_flight_;
    // The page's requests wait on the network for as long as servers take:
    // they have workers of their own, so a stop or a listing never waits
    // behind them. Declared last, so it goes first and waits for its tasks
    // while everything they use is still there.
    WorkerPool http_workers_{0, 32, "brivon-http"};
};

}  // namespace brivon::shell
