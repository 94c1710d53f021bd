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
#include "platform/linux/x11_visibility.hpp"
#include "platform/linux/x11_windows.hpp"

namespace brivon::capture {

namespace {

constexpr int kThumbnailMaxSide = 8000;
constexpr std::size_t kTitleMaxChars = 511;
constexpr unsigned kMaxThumbnailThreads = 4;

constexpr auto kOffscreenPaintLimit = std::chrono::milliseconds(200);
// How long a covered window's thumbnail is kept when nothing composites the
// desktop and its drawing under other windows cannot be seen.
constexpr auto kCoveredKeep = std::chrono::seconds(10);

struct Pending {
    Window window = None;
    bool wants_thumbnail = false;
    bool visible = false;  // nothing covers it and it lies on the screen
};

// Thumbnail of one window, or nothing when it cannot be read or is blank.
std::optional<std::string> thumbnail_of(x11::WindowPixels& reader, const Pending& pending, BgraImage& scratch) {
    const auto pixels = pending.visible ? reader.read_visible(pending.window) : reader.read_once(pending.window);
    if (!pixels || is_near_black(*pixels)) return std::nullopt;
    return still_image_data_url(*pixels, &scratch);
}

// Reads and encodes the thumbnails on a few threads, each with its own
// connection; the records keep their order. A window that is covered, even
// in part, shows its own content only once it has painted it off screen:
// those are redirected together first and given a moment to paint.
void attach_thumbnails(Display* display, std::vector<WindowRecord>& records, std::vector<Pending>& pending) {
    std::vector<std::size_t> wanted;
    std::vector<Window> covered;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!pending[i].wants_thumbnail) continue;
        wanted.push_back(i);
        if (!pending[i].visible) covered.push_back(pending[i].window);
    }
    if (wanted.empty()) return;
    const x11::OffscreenPaint offscreen(display, std::move(covered), kOffscreenPaintLimit);

    std::atomic<std::size_t> next{0};
    auto work = [&] {
        auto connection = x11::open_display();
        if (!connection) return;
        x11::WindowPixels reader(connection.get());
        BgraImage scratch;
        for (std::size_t k = next++; k < wanted.size(); k = next++) {
            const std::size_t i = wanted[k];
            records[i].thumbnail = thumbnail_of(reader, pending[i], scratch);
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min<std::size_t>({cores, kMaxThumbnailThreads, wanted.size()}) - 1;
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
}

// Windows asked for a thumbnail, and whether each lies fully on screen.
void note_visibility(Display* display, std::vector<Pending>& pending) {
    std::vector<Window> windows;
    for (const Pending& p : pending) {
        if (p.wants_thumbnail) windows.push_back(p.window);
    }
    const auto visible = x11::fully_visible(display, windows);
    std::size_t k = 0;
    for (Pending& p : pending) {
        if (p.wants_thumbnail) p.visible = visible[k++];
    }
}

}  // namespace

struct ThumbnailCache::State {
    struct Kept {
        int width = 0;
        int height = 0;
        std::string thumbnail;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex mutex;
    x11::DamageWatch watch;
    std::unordered_map<Window, Kept> kept;
    std::size_t reads = 0;

    // Gives unchanged windows their kept thumbnails; the others still want
    // one, and those read from the screen are watched from now on.
    void reuse(std::vector<WindowRecord>& records, std::vector<Pending>& pending) {
        if (!watch.usable()) return;
        watch.collect();
        const bool composited = watch.compositing();
        const auto now = std::chrono::steady_clock::now();
        std::vector<Window> read_from_screen;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Pending& p = pending[i];
            if (!p.wants_thumbnail) continue;
            const auto found = kept.find(p.window);
            if (found != kept.end() && watch.clean(p.window) && found->second.width == records[i].width &&
                found->second.height == records[i].height &&
                (composited || p.visible || now - found->second.at < kCoveredKeep)) {
                records[i].thumbnail = found->second.thumbnail;
                p.wants_thumbnail = false;
            } else if (p.visible) {
                read_from_screen.push_back(p.window);
            }
        }
        // Marked before reading, so that drawing during the read counts.
        watch.mark_clean(read_from_screen);
    }

    // Keeps what was read. Covered windows are marked only now: their
    // painting off screen was drawing too.
    void keep(const std::vector<WindowRecord>& records, const std::vector<Pending>& pending) {
        if (!watch.usable()) return;
        const auto now = std::chrono::steady_clock::now();
        std::vector<Window> covered;
        std::unordered_set<Window> listed;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const Pending& p = pending[i];
            listed.insert(p.window);
            if (!p.wants_thumbnail) continue;
            ++reads;
            if (!p.visible) covered.push_back(p.window);
            if (records[i].thumbnail) {
                kept[p.window] = Kept{records[i].width, records[i].height, *records[i].thumbnail, now};
            } else {
                kept.erase(p.window);
            }
        }
        watch.mark_clean(covered);
        std::erase_if(kept, [&](const auto& entry) { return !listed.contains(entry.first); });
        watch.keep_only(listed);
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
        pending.push_back({window, facts->width <= kThumbnailMaxSide && facts->height <= kThumbnailMaxSide, false});
    }
    note_visibility(dpy, pending);
    if (cache != nullptr) cache->state_->reuse(records, pending);
    attach_thumbnails(dpy, records, pending);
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
