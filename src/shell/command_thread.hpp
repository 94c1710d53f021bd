#pragma once
// The one thread on which direct commands run, one after another, so that
// neither the UI thread nor the page ever waits for them.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brivon::shell {

class CommandThread {
public:
    CommandThread();
    // Runs what is queued, then ends the thread.
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    void post(std::function<void()> task);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brivon::shell
