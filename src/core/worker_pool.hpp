#pragma once
// Workers for background commands.
//
// Background work blocks (files, encoders, uploads), so a task never waits
// for a busy worker: when none is idle a new one starts, up to a ceiling.
// Idle workers beyond the resident count end after a while. The pool's
// destructor waits for every task that was submitted.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brivon {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t resident = 2, std::size_t ceiling = 32, std::string thread_name = "brivon-worker");
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues the task. Exceptions that escape it are swallowed: the caller
    // wraps what it submits so that every outcome has its answer.
    void submit(std::function<void()> task);

    // Blocks until no task is queued or running.
    void wait_idle();

private:
    void run_worker();
    void spawn_locked();

    const std::size_t resident_;
    const std::size_t ceiling_;
    const std::string thread_name_;

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable all_idle_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> finished_;
    std::size_t live_ = 0;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
};

}  // namespace brivon
