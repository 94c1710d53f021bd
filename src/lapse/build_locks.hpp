#pragma once
// Keeps two builds from writing the same file at once. A build holds its
// output path for as long as it checks, deletes and writes the file; a
// second request for the same path waits, then finds the first one's
// result and reuses it when it is still current.
//
// The set holds nothing that an interrupted holder could leave half
// changed (a hold is released by its destructor on every path), so there
// is nothing to poison.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace brivon::lapse {

class BuildLocks {
public:
    class Hold {
    public:
        Hold(Hold&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold();

    private:
        friend class BuildLocks;
        Hold(BuildLocks* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
        BuildLocks* owner_;
        std::string key_;
    };

    BuildLocks() = default;
    BuildLocks(const BuildLocks&) = delete;
    BuildLocks& operator=(const BuildLocks&) = delete;

    // Waits until no one else holds the output path (compared as written,
    // after lexical normalisation), then holds it.
    Hold hold(const std::filesystem::path& output);

private:
    void release(const std::string& key);

    std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string> held_;
};

}  // namespace brivon::lapse
