#pragma once
// Size and last-write time of a file, as the reuse rules compare them.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

namespace brivon::lapse {

struct FileFacts {
    std::uint64_t bytes = 0;
    std::int64_t modified_ns = 0;  // last write, nanoseconds since 1970
};

// The facts of the regular file at path (a link is followed); nothing when
// they cannot be read or it is no regular file.
std::optional<FileFacts> file_facts(const std::filesystem::path& path);

// Deletes the file, ignoring failures.
void remove_file(const std::filesystem::path& path);

// Deletes a file being written when the scope is left before keep(): a
// build that ends early in any way leaves no partial file behind.
class RemoveUnlessKept {
public:
    explicit RemoveUnlessKept(std::filesystem::path path) : path_(std::move(path)) {}
    RemoveUnlessKept(const RemoveUnlessKept&) = delete;
    RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
    ~RemoveUnlessKept() {
        if (!kept_) remove_file(path_);
    }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace brivon::lapse
