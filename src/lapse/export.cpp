#include "lapse/export.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "media/lapse_export.hpp"
#include "seal/device_key.hpp"

namespace brivon::lapse {

namespace {

// Signals a clip's watch may note without anything having been seen.
bool nothing_seen(const std::optional<std::string>& ai_use) {
    if (!ai_use || ai_use->empty()) return false;
    std::string_view rest = *ai_use;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const auto signal = rest.substr(0, comma);
        if (signal != "clear" && signal != "input:unchecked") return false;
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return true;
}

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string recorded_text(std::uint64_t seconds) {
    if (seconds < 60) return "Under a minute recorded";
    const std::uint64_t minutes = (seconds + 30) / 60;
    if (minutes < 60) return counted(minutes, "minute", "minutes") + " recorded";
    // Tenths of an hour, a whole number of hours shown without them.
    const std::uint64_t tenths = (seconds + 180) / 360;
    if (tenths % 10 == 0) return counted(tenths / 10, "hour", "hours") + " recorded";
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " hours recorded";
}

// A name beside the destination for the file being written, unused there.
std::optional<std::string> make_partial(int dir, const std::string& name) {
    for (int tries = 0; tries < 8; ++tries) {
        unsigned int salt = 0;
        if (::getrandom(&salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt)) return std::nullopt;
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", salt);
        const std::string partial = "." + name + "." + tag + ".part";
        const UniqueFd fd(::openat(dir, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (fd) return partial;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

struct Running {
    ExportControl& control;
    ~Running() { control.end(); }
};

}  // namespace

bool ExportControl::begin() {
    const std::lock_guard lock(mutex_);
    if (running_) return false;
    running_ = true;
    cancelled_ = false;
    return true;
}

void ExportControl::end() {
    const std::lock_guard lock(mutex_);
    running_ = false;
    cancelled_ = false;
}

void ExportControl::cancel() {
    const std::lock_guard lock(mutex_);
    if (running_) cancelled_ = true;
}

Json ExportedLapse::to_json() const {
    Json out = Json::object();
    out["path"] = path_text(path.native());
    out["seconds"] = seconds;
    out["bytes"] = bytes;
    return out;
}

std::vector<std::string> end_card_lines(const std::vector<std::optional<library::TakeFacts>>& facts) {
    std::uint64_t seconds = 0;
    bool clean = !facts.empty();
    for (const auto& clip : facts) {
        if (!clip) {
            clean = false;
            continue;
        }
        seconds += clip->seconds;
        if (clip->recovered || !nothing_seen(clip->ai_use)) clean = false;
    }
    std::vector<std::string> lines;
    lines.push_back(recorded_text(seconds));
    lines.push_back(counted(facts.size(), "sealed clip", "sealed clips"));
    if (clean) lines.emplace_back("No AI assistants seen");
    return lines;
}

std::string export_file_name(std::string_view title) {
    std::string name;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < title.size() && characters < 100; ++i) {
        const auto c = static_cast<unsigned char>(title[i]);
        // Continuation bytes of a character already counted.
        if ((c & 0xC0) == 0x80) {
            name += static_cast<char>(c);
            continue;
        }
        ++characters;
        const bool awkward = c < 0x20 || c == 0x7F ||
                             std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
        name += awkward ? '-' : static_cast<char>(c);
    }
    // No hidden files and no names of dots alone.
    const auto start = name.find_first_not_of(". ");
    name = start == std::string::npos ? std::string{} : name.substr(start);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    if (name.empty()) name = "Time-lapse";
    return name + ".mp4";
}

Result<std::optional<ExportedLapse>> export_artwork_lapse(BuildLocks& locks, const ExportRequest& request,
                                                          const std::optional<std::filesystem::path>& recording,
                                                          const SaveChooser& choose, ExportControl& control,
                                                          EventSink* events) {
    if (!control.begin()) return fail(kExportBusyText);
    const Running running{control};
    auto lapse = prepare_timelapse(locks, request.artwork_id, recording, nullptr);
    if (!lapse) return fail(lapse.error());
    if (control.cancelled()) return fail(media::kExportCancelledText);

    media::ExportOptions options;
    options.seconds = request.seconds;
    if (request.end_card) {
        std::vector<std::optional<library::TakeFacts>> facts;
        for (const auto& take : lapse->takes)
            facts.push_back(library::read_take_facts(lapse->path.parent_path() / take));
        media::EndCard card;
        card.title = request.title;
        card.lines = end_card_lines(facts);
        if (const auto key = seal::device_public_key()) card.fingerprint = seal::key_fingerprint(*key).value_or("");
        options.end_card = std::move(card);
    }

    const auto chosen = choose ? choose(export_file_name(request.title)) : std::nullopt;
    if (!chosen) return std::optional<ExportedLapse>{};
    if (control.cancelled()) return fail(media::kExportCancelledText);
    const auto folder = chosen->parent_path().empty() ? std::filesystem::path(".") : chosen->parent_path();
    const std::string name = chosen->filename().string();
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || name.empty() || name == "." || name == "..") return fail(kExportNotWrittenText);
    const auto partial = make_partial(dir.get(), name);
    if (!partial) return fail(kExportNotWrittenText);
    // Written through the folder's descriptor, so a folder renamed or
    // swapped meanwhile never receives half a video.
    const auto partial_path = std::filesystem::path("/proc/self/fd") / std::to_string(dir.get()) / *partial;

    media::ExportWatch watch;
    watch.cancel = &control.cancelled();
    std::uint64_t last_percent = 101;
    watch.report = [&](std::uint64_t done, std::uint64_t total) {
        const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
        if (events == nullptr || percent == last_percent) return;
        last_percent = percent;
        Json payload = Json::object();
        payload["artworkId"] = request.artwork_id;
        payload["done"] = done;
        payload["total"] = total;
        events->send_to("main", "export-progress", payload);
    };
    // A failed or cancelled export removes its own partial file.
    const auto exported = media::export_lapse(lapse->path, partial_path, options, watch);
    if (!exported) return fail(exported.error());
    if (::renameat(dir.get(), partial->c_str(), dir.get(), name.c_str()) != 0) {
        ::unlinkat(dir.get(), partial->c_str(), 0);
        return fail(kExportNotWrittenText);
    }
    struct stat facts {};
    const std::uint64_t bytes = ::fstatat(dir.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0
                                    ? static_cast<std::uint64_t>(facts.st_size)
                                    : 0;
    return std::optional<ExportedLapse>{
        ExportedLapse{*chosen, static_cast<std::uint64_t>(std::llround(exported->seconds)), bytes}};
}

}  // namespace brivon::lapse
