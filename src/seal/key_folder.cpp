#include "seal/key_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "core/paths.hpp"
#include "library/folder_handles.hpp"

namespace brivon::seal {

namespace {

constexpr std::string_view kKeysFolderName = "brivon-keys";

bool read_limited(int fd, std::size_t max_bytes, std::string& out) {
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > max_bytes) {
            ok = false;
            break;
        }
    }
    ::explicit_bzero(buffer, sizeof buffer);
    return ok;
}

// Writes the whole content under a fresh temporary name (mode 0600). Gives
// the name, or an empty text on failure (nothing left behind).
std::string write_temporary(int folder, const std::string& name, std::string_view content) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint64_t salt = 0;
        if (::getrandom(&salt, sizeof salt, 0) != sizeof salt) return {};
        std::string temporary = "." + name + ".tmp-" + std::to_string(salt);
        UniqueFd fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return {};
        }
        if (write_all(fd.get(), content) && ::fsync(fd.get()) == 0 && fd.close()) return temporary;
        ::unlinkat(folder, temporary.c_str(), 0);
        return {};
    }
    return {};
}

}  // namespace

std::filesystem::path keys_folder() { return xdg_data_home() / std::string(kKeysFolderName); }

UniqueFd open_keys_folder(const std::filesystem::path& folder, bool create) {
    const auto parent = folder.parent_path();
    std::error_code error;
    if (create) std::filesystem::create_directories(parent, error);
    const auto root = std::filesystem::canonical(parent, error);
    if (error) {
        errno = error.value();
        return UniqueFd();
    }
    const auto root_fd = library::open_folder_without_links(root);
    if (!root_fd) return UniqueFd();
    return library::open_child_folder(root_fd.get(), folder.filename().native(), create, 0700);
}

KeyFileRead read_key_file(const std::filesystem::path& folder, const std::string& name, std::size_t max_bytes,
                          std::string& out) {
    const auto folder_fd = open_keys_folder(folder, false);
    if (!folder_fd) return errno == ENOENT ? KeyFileRead::Missing : KeyFileRead::Failed;
    // Not blocking on open, so a pipe put there is refused below rather
    // than waited on.
    UniqueFd fd(::openat(folder_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? KeyFileRead::Missing : KeyFileRead::Failed;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return KeyFileRead::Failed;
    return read_limited(fd.get(), max_bytes, out) ? KeyFileRead::Read : KeyFileRead::Failed;
}

Placed place_key_file(int folder, const std::string& name, std::string_view content) {
    const std::string temporary = write_temporary(folder, name, content);
    if (temporary.empty()) return Placed::Failed;
    // linkat() refuses an existing name on every POSIX file system; where
    // hard links are not supported, rename without replacing does the same.
    Placed placed = Placed::Failed;
    // Each errno belongs to the call just before it, so the branches keep
    // their order even where two give the same answer.
    // NOLINTBEGIN(bugprone-branch-clone)
    if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0) {
        placed = Placed::Yes;
    } else if (errno == EEXIST) {
        placed = Placed::Taken;
    } else if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
        placed = Placed::Yes;
    } else if (errno == EEXIST) {
        placed = Placed::Taken;
    }
    // NOLINTEND(bugprone-branch-clone)
    ::unlinkat(folder, temporary.c_str(), 0);  // after linkat; after a rename it is already gone
    if (placed == Placed::Yes) ::fsync(folder);
    return placed;
}

}  // namespace brivon::seal
