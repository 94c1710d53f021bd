#include "commands/backend.hpp"

#include "capture/commands.hpp"
#include "watch/commands.hpp"

namespace brivon {

Backend::Backend(EventSink& events) : events_(events), workers_(2, 32, "brivon-worker"), dispatcher_(workers_) {
    capture::route_commands(dispatcher_, capture_slot_);
    watch::route_commands(dispatcher_);
}

Backend::~Backend() {
    // Background commands hold references into the backend; let them finish.
    workers_.wait_idle();
}

}  // namespace brivon
