#include "library/clip_files.hpp"

#include <algorithm>
#include <system_error>

#include "library/names.hpp"

namespace brivon::library {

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
