#include "updates/update_state.hpp"

namespace brivon::updates {

Result<UpdateState::InstallingGuard> UpdateState::lock_updater() {
    auto guard = installing_.lock();
    if (!guard) return fail(kUpdaterBusyText);
    if (**guard) return fail(kWaitForUpdateText);
    return std::move(*guard);
}

}  // namespace brivon::updates
