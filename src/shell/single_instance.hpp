#pragma once
// One brivon per user session and display. The first start takes a lock in
// the user's runtime folder and listens on a socket beside it; a later start
// finds the lock taken, asks the first through the socket to bring its panel
// forward, and ends. Only processes of the same user are answered.
//
// When the runtime folder is not private to the user the lock goes into the
// application data folder instead, and when the socket cannot be made the
// lock alone guards: a later start then ends at once with
// kAlreadyRunningText. Either way a line on standard error says so.

#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace brivon::shell {

inline constexpr Failure kAlreadyRunningText{"already-running", "Brivon is already running but did not answer."};
inline constexpr std::string_view kFolderNotPrivateText =
    "Brivon's folder for its running instance is not private to this user, so a second start cannot bring this one "
    "forward.";
inline constexpr std::string_view kCannotListenText =
    "Brivon cannot listen for a second start, so a second start cannot bring this one forward.";

class SingleInstance {
public:
    enum class Outcome {
        First,     // this process is the one instance
        Handed,    // another instance answered and brings its panel forward
        NoAnswer,  // another instance holds the lock but did not answer
        Unguarded  // no folder of this user's own at all: start without the guard
    };

    // Claims the instance for the display (its name, as GDK gives it).
    static std::pair<Outcome, std::unique_ptr<SingleInstance>> claim(std::string_view display_name);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Answers later starts on the main loop, calling on_request for each;
    // nothing to do when the lock alone guards.
    void serve(std::function<void()> on_request);

private:
    SingleInstance(UniqueFd lock, UniqueFd listener, std::string socket_path);
    static gboolean on_connection(gint fd, GIOCondition condition, gpointer self);

    UniqueFd lock_;
    UniqueFd listener_;
    std::string socket_path_;
    std::function<void()> on_request_;
    guint source_ = 0;
};

}  // namespace brivon::shell
