#pragma once
// Shared pieces of the time-lapse product tests: a private home with a
// Videos folder, clips from our encoder, file times and event counts.

#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <utility>

#include "support/recorded_events.hpp"
#include "support/temp_home.hpp"

namespace brivon::lapse::testing {

inline const std::string kArtwork = "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b";

// A private home whose recording root is <home>/Videos/Brivon.
class LapseHome {
public:
    LapseHome();
    std::filesystem::path root() const { return home_.home() / "Videos" / "Brivon"; }
    std::filesystem::path artwork() const { return root() / kArtwork; }

private:
    brivon::testing::TempHome home_;
};

// A 64 x 48 clip of our encoder with the given number of frames.
std::filesystem::path make_clip(const std::filesystem::path& path, int frames);

timespec mtime_of(const std::filesystem::path& path);
void set_mtime(const std::filesystem::path& path, timespec when);
// The file's last-write time moved the given seconds later.
void touch_later(const std::filesystem::path& path, int seconds);

// How many "lapse" progress events were sent, and how many builds began
// (events with done 0 and a non-zero total).
std::size_t lapse_events(brivon::testing::RecordedEvents& events);
std::size_t builds_begun(brivon::testing::RecordedEvents& events);

// Runs request on two threads released at the same moment; both answers.
template <class Request>
auto at_the_same_time(Request request) {
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto run = [&] {
        start.wait();
        return request();
    };
    auto first = std::async(std::launch::async, run);
    auto second = std::async(std::launch::async, run);
    go.set_value();
    auto a = first.get();
    auto b = second.get();
    return std::pair(std::move(a), std::move(b));
}

}  // namespace brivon::lapse::testing
