#include "lapse/build_locks.hpp"

namespace brivon::lapse {

BuildLocks::Hold::~Hold() {
    if (owner_ != nullptr) owner_->release(key_);
}

BuildLocks::Hold BuildLocks::hold(const std::filesystem::path& output) {
    std::string key = output.lexically_normal().string();
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_.contains(key); });
    held_.insert(key);
    return Hold(this, std::move(key));
}

void BuildLocks::release(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(key);
    }
    released_.notify_all();
}

}  // namespace brivon::lapse
