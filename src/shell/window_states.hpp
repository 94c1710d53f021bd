#pragma once
// The two small states the windows share with their commands: the chooser's
// session and, per window label, whether the glass backdrop was applied.
// Each has its own lock, held only to copy in or out.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_specs.hpp"
#include "core/json.hpp"
#include "core/poisonable.hpp"
#include "core/result.hpp"

namespace brivon::shell {

inline constexpr Failure kWindowListNotOpenedText{"chooser-failed", "The window list could not be opened."};

// What the chooser window is choosing for. Replaced by every open_chooser,
// kept when the chooser closes.
struct ChooserSession {
    std::string artwork_id;
    std::string title;
    std::optional<std::string> remembered_app;
    std::optional<std::string> remembered_title;
    bool select = false;

    static ChooserSession from_args(const commands::OpenChooserArgs& args);
    Json to_json() const;
};

class ChooserState {
public:
    Result<void> store(ChooserSession session);
    // The stored session, or null when none was ever stored.
    Result<Json> session_json();

private:
    Poisonable<std::optional<ChooserSession>> session_;
};

class GlassState {
public:
    void record(std::string_view label, bool applied);
    // False for a label never recorded, and when the lock is poisoned.
    bool is_active(std::string_view label);

private:
    Poisonable<std::map<std::string, bool, std::less<>>> flags_;
};

}  // namespace brivon::shell
