#include "updates/update_state.hpp"

namespace brivon::updates {

Result<UpdateState::InstallingGuard> UpdateState::lock_updater() {
    auto guard = installing_.lock();
    if (!guard) return fail(kUpdaterBusyText);
    if (**guard) return fail(kWaitForUpdateText);
    return std::move(*guard);
}

UpdateState::CancelFlag UpdateState::begin_download() {
    std::lock_guard lock(download_mutex_);
    if (download_) return nullptr;
    download_ = std::make_shared<std::atomic<bool>>(false);
    return download_;
}

void UpdateState::end_download() {
    std::lock_guard lock(download_mutex_);
    download_.reset();
}

bool UpdateState::download_running() {
    std::lock_guard lock(download_mutex_);
    return download_ != nullptr;
}

bool UpdateState::cancel_download() {
    std::lock_guard lock(download_mutex_);
    if (!download_) return false;
    download_->store(true);
    return true;
}

}  // namespace brivon::updates
