#pragma once
// A mutex together with the data it guards, reachable only through a guard.
//
// When a guard is released while an exception unwinds the stack, the
// operation that held it ended abnormally and may have left the data half
// changed. The lock is then poisoned for good: every later taker is refused
// and answers with its own operation's failure text. It is never repaired.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace brivon {

struct Poisoned {};

template <class T>
class Poisonable {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_at_take_(other.exceptions_at_take_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;

        ~Guard() {
            // Runs before lock_ is released, so the mark is set under the lock.
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_take_) {
                owner_->poisoned_.store(true, std::memory_order_release);
            }
        }

        T& operator*() const { return owner_->data_; }
        T* operator->() const { return &owner_->data_; }

    private:
        friend class Poisonable;
        Guard(Poisonable* owner, std::unique_lock<std::mutex> lock)
            : owner_(owner), lock_(std::move(lock)), exceptions_at_take_(std::uncaught_exceptions()) {}

        Poisonable* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_take_;
    };

    Poisonable() = default;
    template <class... Args>
    explicit Poisonable(std::in_place_t, Args&&... args) : data_(std::forward<Args>(args)...) {}

    Poisonable(const Poisonable&) = delete;
    Poisonable& operator=(const Poisonable&) = delete;

    std::expected<Guard, Poisoned> lock() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (poisoned_.load(std::memory_order_acquire)) {
            return std::unexpected(Poisoned{});
        }
        return Guard(this, std::move(lock));
    }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T data_{};
};

}  // namespace brivon
