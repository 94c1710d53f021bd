#include "core/worker_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace brivon {

namespace {
constexpr auto kIdleRetire = std::chrono::seconds(30);
}

WorkerPool::WorkerPool(std::size_t resident, std::size_t ceiling, std::string thread_name)
    : resident_(resident),
      ceiling_(std::max(ceiling, std::max<std::size_t>(resident, 1))),
      thread_name_(std::move(thread_name)) {}

WorkerPool::~WorkerPool() {
    {
        std::unique_lock lock(mutex_);
        all_idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        if (idle_ < queue_.size() && live_ < ceiling_) spawn_locked();
    }
    work_ready_.notify_one();
}

void WorkerPool::wait_idle() {
    std::unique_lock lock(mutex_);
    all_idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::spawn_locked() {
    // Threads that retired are joined here, so their handles do not pile up.
    std::erase_if(threads_, [&](std::thread& thread) {
        if (std::find(finished_.begin(), finished_.end(), thread.get_id()) == finished_.end()) return false;
        thread.join();
        return true;
    });
    finished_.clear();
    ++live_;
    threads_.emplace_back([this] { run_worker(); });
}

void WorkerPool::run_worker() {
    pthread_setname_np(pthread_self(), thread_name_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woke = work_ready_.wait_for(lock, kIdleRetire, [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) {
            if (stopping_ || (!woke && live_ > resident_)) {
                --live_;
                finished_.push_back(std::this_thread::get_id());
                return;
            }
            continue;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        task = nullptr;
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) all_idle_.notify_all();
    }
}

}  // namespace brivon
