#include "capture/window_list.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "capture/still_image.hpp"
#include "capture/window_filter.hpp"
#include "core/text.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/processes.hpp"
#include "platform/linux/window_pixels.hpp"
#include "platform/linux/x11.hpp"
#include "platform/linux/x11_damage_watch.hpp"
#include "platform/linux/x11_windows.hpp"

namespace brivon::capture {

namespace {

constexpr int kThumbnailMaxSide = 8000;
constexpr std::size_t kTitleMaxChars = 511;
constexpr unsigned kMaxThumbnailThreads = 4;

// How long a listing waits for windows it has just taken off screen to paint
// their content there; one that takes longer gets its thumbnail in a later
// listing.
constexpr auto kPaintLimit = std::chrono::milliseconds(400);

struct Pending {
    Window window = None;
    bool wants_thumbnail = false;
};

// Thumbnail of one window, or nothing when it cannot be read or is blank.
std::optional<std::string> thumbnail_of(x11::WindowPixels& reader, Window window, BgraImage& scratch) {
    const auto pixels = reader.read_offscreen(window);
    if (!pixels || is_near_black(*pixels)) return std::nullopt;
    return still_image_data_url(*pixels, &scratch);
}

// Reads and encodes the thumbnails on a few threads, each with its own
// connection; the records keep their order. Every window is read from its
// off-screen pixmap, which the watch keeps.
void attach_thumbnails(std::vector<WindowRecord>& records, const std::vector<Pending>& pending) {
    std::vector<std::size_t> wanted;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].wants_thumbnail) wanted.push_back(i);
    }
    if (wanted.empty()) return;

    std::atomic<std::size_t> next{0};
    auto work = [&] {
        auto connection = x11::open_display();
        if (!connection) return;
        x11::WindowPixels reader(connection.get());
        BgraImage scratch;
        for (std::size_t k = next++; k < wanted.size(); k = next++) {
            const std::size_t i = wanted[k];
            records[i].thumbnail = thumbnail_of(reader, pending[i].window, scratch);
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min<std::size_t>({cores, kMaxThumbnailThreads, wanted.size()}) - 1;
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
}

// Takes the windows that want a thumbnail off screen (those not yet there),
// lets them paint, and leaves the wish only with those that have: a window
// still painting gets none this time rather than an unpainted one. The
// others are marked clean before they are read, so that drawing during the
// read counts.
void prepare_reads(x11::DamageWatch& watch, std::vector<Pending>& pending) {
    std::vector<Window> windows;
    std::unordered_set<Window> listed;
    for (const Pending& p : pending) {
        listed.insert(p.window);
        if (p.wants_thumbnail) windows.push_back(p.window);
    }
    watch.keep_only(listed);
    watch.watch(windows, kPaintLimit);
    std::vector<Window> reading;
    for (Pending& p : pending) {
        if (!p.wants_thumbnail) continue;
        p.wants_thumbnail = watch.painted(p.window);
        if (p.wants_thumbnail) reading.push_back(p.window);
    }
    watch.mark_clean(reading);
}

}  // namespace

struct ThumbnailCache::State {
    struct Kept {
        int width = 0;
        int height = 0;
        std::string thumbnail;
    };
    std::mutex mutex;
    x11::DamageWatch watch;
    std::unordered_map<Window, Kept> kept;
    std::size_t reads = 0;

    // Gives windows that have not drawn since their thumbnail was read, at
    // the same size, their kept thumbnails; the others still want one.
    void reuse(std::vector<WindowRecord>& records, std::vector<Pending>& pending) {
        watch.collect();
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Pending& p = pending[i];
            if (!p.wants_thumbnail) continue;
            const auto found = kept.find(p.window);
            if (found != kept.end() && watch.clean(p.window) && found->second.width == records[i].width &&
                found->second.height == records[i].height) {
                records[i].thumbnail = found->second.thumbnail;
                p.wants_thumbnail = false;
            }
        }
    }

    // Keeps what was read, and only for windows still listed.
    void keep(const std::vector<WindowRecord>& records, const std::vector<Pending>& pending) {
        std::unordered_set<Window> listed;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const Pending& p = pending[i];
            listed.insert(p.window);
            if (!p.wants_thumbnail) continue;
            ++reads;
            if (records[i].thumbnail) {
                kept[p.window] = Kept{records[i].width, records[i].height, *records[i].thumbnail};
            } else {
                kept.erase(p.window);
            }
        }
        std::erase_if(kept, [&](const auto& entry) { return !listed.contains(entry.first); });
    }
};

ThumbnailCache::ThumbnailCache() : state_(std::make_unique<State>()) {}
ThumbnailCache::~ThumbnailCache() = default;

std::size_t ThumbnailCache::thumbnails_read() const {
    const std::lock_guard lock(state_->mutex);
    return state_->reads;
}

bool capture_supported() {
    auto display = x11::open_display();
    return display && x11::has_capture_extensions(display.get());
}

std::optional<std::string> capture_problem() {
    auto display = x11::open_display();
    if (!display) return "Brivon could not open this desktop's display.";
    const auto missing = x11::missing_capture_extensions(display.get());
    if (missing.empty()) return std::nullopt;
    // "the Composite extension", "the Composite and Damage extensions".
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) names += i + 1 == missing.size() ? " and " : ", ";
        names += missing[i];
    }
    return "This desktop's X server lacks the " + names + (missing.size() == 1 ? " extension" : " extensions") +
           ", which recording one window needs.";
}

std::optional<std::string> window_application(std::uint32_t window_id) {
    auto display = x11::open_display();
    if (!display) return std::nullopt;
    Display* dpy = display.get();
    const x11::Atoms atoms(dpy);
    const auto facts = x11::read_window_facts(dpy, atoms, window_id, x11::current_desktop(dpy, atoms));
    if (!facts) return std::nullopt;
    const auto executable = platform::executable_path(facts->pid);
    if (!executable) return std::nullopt;
    const auto wm_class = x11::get_wm_class(dpy, window_id).value_or(x11::WmClass{});
    std::string app =
        platform::DesktopEntries::load().name_for(wm_class.instance, wm_class.class_name, *executable).value_or("");
    if (app.empty()) app = name_from_executable(*executable);
    if (app.empty()) return std::nullopt;
    return app;
}

Result<std::vector<WindowRecord>> enumerate_windows(ThumbnailCache* cache) {
    std::unique_lock<std::mutex> lock;
    if (cache != nullptr) lock = std::unique_lock(cache->state_->mutex);
    auto display = x11::open_display();
    if (!display || !x11::has_capture_extensions(display.get())) return fail(kScreenAccessText);
    Display* dpy = display.get();
    const x11::Atoms atoms(dpy);
    const auto own_pid = static_cast<std::uint32_t>(getpid());
    const auto desktop_now = x11::current_desktop(dpy, atoms);

    std::optional<platform::DesktopEntries> entries;
    std::vector<WindowRecord> records;
    std::vector<Pending> pending;
    for (const Window window : x11::client_windows_front_to_back(dpy, atoms)) {
        // Any of these reads may find the window gone; it is then left out.
        const auto facts = x11::read_window_facts(dpy, atoms, window, desktop_now);
        if (!facts || first_failed_filter(*facts, own_pid) != WindowSkip::Passes) continue;
        const auto executable = platform::executable_path(facts->pid);
        if (!executable) continue;

        if (!entries) entries = platform::DesktopEntries::load();
        const auto wm_class = x11::get_wm_class(dpy, window).value_or(x11::WmClass{});
        std::string app = entries->name_for(wm_class.instance, wm_class.class_name, *executable).value_or("");
        if (app.empty()) app = name_from_executable(*executable);
        if (app.empty()) continue;

        WindowRecord record;
        record.id = static_cast<std::uint32_t>(window & 0xFFFFFFFFul);
        record.app = std::move(app);
        record.title = cut_to_chars(trim_unicode(x11::get_title(dpy, atoms, window).value_or("")), kTitleMaxChars);
        record.width = facts->width;
        record.height = facts->height;
        records.push_back(std::move(record));
        pending.push_back({window, facts->width <= kThumbnailMaxSide && facts->height <= kThumbnailMaxSide});
    }
    // Without a cache, the windows go back on screen when the listing ends.
    std::optional<x11::DamageWatch> own_watch;
    if (cache == nullptr) own_watch.emplace();
    x11::DamageWatch& watch = cache != nullptr ? cache->state_->watch : *own_watch;
    if (cache != nullptr) cache->state_->reuse(records, pending);
    prepare_reads(watch, pending);
    attach_thumbnails(records, pending);
    if (cache != nullptr) cache->state_->keep(records, pending);
    return records;
}

Json window_list_json(const std::vector<WindowRecord>& records) {
    Json list = Json::array();
    for (const WindowRecord& record : records) {
        Json item = Json::object();
        item["id"] = record.id;
        item["app"] = record.app;
        item["title"] = record.title;
        item["width"] = record.width;
        item["height"] = record.height;
        item["thumbnail"] = record.thumbnail ? Json(*record.thumbnail) : Json(nullptr);
        list.push_back(std::move(item));
    }
    return list;
}

Result<Json> list_windows() {
    // Never destroyed: its connection may outlive the display at exit.
    static auto* const cache = new ThumbnailCache();
    auto records = enumerate_windows(cache);
    if (!records) return fail(records.error());
    if (records->empty()) return fail(kWindowsNotListedText);
    return window_list_json(*records);
}

}  // namespace brivon::capture
