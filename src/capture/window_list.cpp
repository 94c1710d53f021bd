#include "capture/window_list.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "capture/still_image.hpp"
#include "capture/window_filter.hpp"
#include "core/text.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/processes.hpp"
#include "platform/linux/window_pixels.hpp"
#include "platform/linux/x11.hpp"
#include "platform/linux/x11_visibility.hpp"
#include "platform/linux/x11_windows.hpp"

namespace brivon::capture {

namespace {

constexpr int kThumbnailMaxSide = 8000;
constexpr std::size_t kTitleMaxChars = 511;
constexpr unsigned kMaxThumbnailThreads = 4;

constexpr auto kOffscreenPaintLimit = std::chrono::milliseconds(200);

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
    std::vector<Window> windows;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!pending[i].wants_thumbnail) continue;
        wanted.push_back(i);
        windows.push_back(pending[i].window);
    }
    if (wanted.empty()) return;
    const auto visible = x11::fully_visible(display, windows);
    std::vector<Window> covered;
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        pending[wanted[k]].visible = visible[k];
        if (!visible[k]) covered.push_back(windows[k]);
    }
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

}  // namespace

bool capture_supported() {
    auto display = x11::open_display();
    return display && x11::has_capture_extensions(display.get());
}

Result<std::vector<WindowRecord>> enumerate_windows() {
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
    attach_thumbnails(dpy, records, pending);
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
    auto records = enumerate_windows();
    if (!records) return fail(records.error());
    if (records->empty()) return fail(kWindowsNotListedText);
    return window_list_json(*records);
}

}  // namespace brivon::capture
