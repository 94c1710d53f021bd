#include "shell/local_files.hpp"

#include <optional>
#include <system_error>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/linux/user_dirs.hpp"

namespace brivon::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBrivonFolder = "Brivon";
constexpr std::string_view kRecordingsFolder = "recordings";

// Whether path lies strictly below root; both are canonical.
bool is_inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (p == path.end() || *p != *r) return false;
    }
    return p != path.end();
}

bool inside_any(const fs::path& path, const std::vector<fs::path>& roots) {
    for (const auto& root : roots) {
        std::error_code error;
        // The roots themselves may lie behind links the person set up.
        const fs::path canonical_root = fs::weakly_canonical(root, error);
        if (!error && is_inside(path, canonical_root)) return true;
    }
    return false;
}

}  // namespace

std::vector<fs::path> local_file_roots() {
    std::vector<fs::path> roots;
    // Read afresh, as the recording library does, so that both agree when
    // the person moves a folder while the program runs.
    if (auto videos = platform::xdg_user_dir("VIDEOS")) roots.push_back(*videos / kBrivonFolder);
    if (auto documents = platform::xdg_user_dir("DOCUMENTS")) roots.push_back(*documents / kBrivonFolder);
    roots.push_back(home_dir() / kBrivonFolder);
    // Roaming and local application data are one folder on Linux.
    roots.push_back(app_data_dir() / kRecordingsFolder);
    return roots;
}

Result<fs::path> resolve_local_file(std::string_view requested, const std::vector<fs::path>& roots) {
    if (!is_usable_path_text(requested) || requested.front() != '/') {
        return fail(kFileOutsideText);
    }
    // The page builds the address from a path as the backend gave it.
    const fs::path path{path_bytes(requested)};
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    if (error) {
        // Say "missing" only for paths that would have been allowed.
        const fs::path lexical = fs::weakly_canonical(path, error);
        if (!error && inside_any(lexical, roots)) return fail(kFileMissingText);
        return fail(kFileOutsideText);
    }
    if (!inside_any(canonical, roots)) return fail(kFileOutsideText);
    if (!fs::is_regular_file(canonical, error)) return fail(kFileMissingText);
    return canonical;
}

}  // namespace brivon::shell
