#pragma once
// Wakes a thread that sleeps in poll(): one eventfd, readable once notified.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace brivon {

class Wakeup {
public:
    Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Wakeup() {
        if (fd_ >= 0) close(fd_);
    }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void notify() const {
        const std::uint64_t one = 1;
        if (fd_ >= 0) [[maybe_unused]]
            auto written = write(fd_, &one, sizeof one);
    }

    // Clears a notification, so the next poll() sleeps again.
    void drain() const {
        std::uint64_t count = 0;
        if (fd_ >= 0) [[maybe_unused]]
            auto got = read(fd_, &count, sizeof count);
    }

    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace brivon
