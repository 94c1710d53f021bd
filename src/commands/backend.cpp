#include "commands/backend.hpp"

#include "capture/commands.hpp"
#include "library/commands.hpp"
#include "seal/commands.hpp"

namespace brivon {

Backend::Backend(EventSink& events) : events_(events), workers_(2, 32, "brivon-worker"), dispatcher_(workers_) {
    capture::route_commands(dispatcher_, capture_slot_);
    seal::route_commands(dispatcher_);
    library::route_commands(dispatcher_, [this] { return current_clip_path(); });
}

std::optional<std::filesystem::path> Backend::current_clip_path() const { return std::nullopt; }

Backend::~Backend() {
    // Background commands hold references into the backend; let them finish.
    workers_.wait_idle();
}

}  // namespace brivon
