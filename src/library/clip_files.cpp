#include "library/clip_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "core/unique_fd.hpp"
#include "library/names.hpp"

namespace brivon::library {

bool holds_mp4(const std::filesystem::path& path) {
    // Not followed, and never waited for: a link, a pipe or a device named
    // like a clip is not one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    char head[8];
    if (::pread(fd.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
    return std::memcmp(head + 4, "ftyp", 4) == 0;
}

std::vector<ClipFile> list_clip_files(const std::filesystem::path& folder,
                                      const std::optional<std::filesystem::path>& excluded) {
    std::vector<ClipFile> clips;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return clips;
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        const auto& path = entries->path();
        const auto ms = listed_clip_ms(path.filename().native());
        if (!ms) continue;
        if (excluded && path.native() == excluded->native()) continue;
        // A link named like a clip may lead anywhere; it is not one of ours.
        if (entries->is_symlink(error)) continue;
        clips.push_back({path, *ms});
    }
    // A read error part way leaves the clips seen so far.
    std::stable_sort(clips.begin(), clips.end(), [](const ClipFile& a, const ClipFile& b) { return a.ms < b.ms; });
    return clips;
}

}  // namespace brivon::library
