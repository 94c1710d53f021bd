#include "platform/linux/quit_signal.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace brivon::platform {

QuitSignal::QuitSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

QuitSignal::~QuitSignal() {
    if (fd_ >= 0) close(fd_);
}

void QuitSignal::raise() {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // The counter only grows, so a full counter is raised already.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof(one));
}

bool QuitSignal::raised() const {
    if (fd_ < 0) return false;
    pollfd item{fd_, POLLIN, 0};
    return poll(&item, 1, 0) == 1 && (item.revents & POLLIN) != 0;
}

}  // namespace brivon::platform
