#include "capture/window_list.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "capture/still_image.hpp"
#include "capture/window_filter.hpp"
#include "core/text.hpp"
#include "core/worker_pool.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/processes.hpp"
#include "platform/linux/window_pixels.hpp"
#include "platform/linux/window_scaler.hpp"
#include "platform/linux/x11.hpp"
#include "platform/linux/x11_damage_watch.hpp"
#include "platform/linux/x11_windows.hpp"

namespace brivon::capture {

namespace {

// Larger windows are listed without a thumbnail.
constexpr int kWindowMaxSideForThumbnail = 8000;
constexpr std::size_t kTitleMaxChars = 511;
constexpr unsigned kMaxThumbnailThreads = 4;

// How long a listing waits for a window it has just taken off screen to
// paint its content there; one that takes longer gets its thumbnail in a
// later listing.
constexpr auto kPaintLimit = std::chrono::milliseconds(400);

// How much window content a listing takes off screen at once while it waits
// for those windows to paint there: six 1920 x 1080 windows, always at
// least one window. Each redirected window makes the X server allocate and
// fill a pixmap of its size, which costs it far more when that memory is
// new to it; the windows beyond wait their turn, and each takes the place of
// one that is done. Fewer at once leave the listing waiting on each
// window's paint; more make the server take more memory anew.
constexpr std::size_t kPaintingBytes = std::size_t{48} << 20;

using Clock = std::chrono::steady_clock;

struct Pending {
    Window window = None;
    bool wants_thumbnail = false;
};

// The workers that encode thumbnails, shared by every listing. Never
// destroyed: a listing may still run when the process exits.
WorkerPool& thumbnail_workers() {
    static auto* const pool =
        new WorkerPool(0, std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThumbnailThreads), "brivon-thumbs");
    return *pool;
}

// Encodes pictures into the records' thumbnails on the shared workers while
// the listing goes on reading. A few buffers carry the pictures, each used
// again once its picture is encoded; a read waits for one when all are busy.
class Encoder {
public:
    explicit Encoder(std::vector<WindowRecord>& records)
        : records_(records), limit_(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThumbnailThreads) + 1) {}
    ~Encoder() { finish(); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Queues the picture (copied) for records[index]: none when it is near
    // black, else its JPEG.
    void add(std::size_t index, const BgraView& picture) {
        BgraImage image;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !free_.empty() || made_ < limit_; });
            if (free_.empty()) {
                ++made_;
            } else {
                image = std::move(free_.back());
                free_.pop_back();
            }
            ++queued_;
        }
        const auto row_bytes = static_cast<std::size_t>(picture.width) * 4;
        image.width = picture.width;
        image.height = picture.height;
        image.pixels.resize(row_bytes * picture.height);
        for (int y = 0; y < picture.height; ++y) {
            std::memcpy(image.pixels.data() + row_bytes * y, picture.row(y), row_bytes);
        }
        try {
            thumbnail_workers().submit([this, index, image = std::move(image)]() mutable {
                std::optional<std::string> thumbnail;
                try {
                    if (!is_near_black(image.view())) thumbnail = jpeg_data_url(image.view());
                } catch (...) {
                }
                done(index, std::move(thumbnail), std::move(image));
            });
        } catch (...) {
            done(index, std::nullopt, BgraImage{});
        }
    }

    // Waits until every queued picture is encoded.
    void finish() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queued_ == 0; });
    }

private:
    void done(std::size_t index, std::optional<std::string> thumbnail, BgraImage image) {
        // Each record is written by one task only, and read after finish.
        records_[index].thumbnail = std::move(thumbnail);
        {
            const std::lock_guard lock(mutex_);
            free_.push_back(std::move(image));
            --queued_;
        }
        changed_.notify_all();
    }

    std::vector<WindowRecord>& records_;
    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<BgraImage> free_;
    std::size_t made_ = 0;
    std::size_t queued_ = 0;
};

// Reads the pictures of windows off screen, through a watch's connection:
// scaled inside the X server where it offers Render, else read whole and
// scaled here.
class PictureReader {
public:
    explicit PictureReader(Display* display) : scaler_(display), whole_(display) {}

    std::optional<BgraView> read(Window window) {
        if (scaler_.usable()) return scaler_.read_scaled(window, kThumbnailMaxSide);
        const auto pixels = whole_.read_offscreen(window);
        if (!pixels) return std::nullopt;
        downscale_within(*pixels, kThumbnailMaxSide, scaled_);
        return scaled_.view();
    }

private:
    x11::WindowScaler scaler_;
    x11::WindowPixels whole_;
    BgraImage scaled_;
};

// Reads the thumbnails of the windows that want one, front to back. Those
// not off screen yet are taken there a few at a time (kPaintingBytes), and
// each is read once it has painted there: a window still painting after
// kPaintLimit gets none this time rather than an unpainted one, and loses
// its wish. Windows are marked clean just before they are read, so that
// drawing during the read counts. As each is read, the next goes off
// screen, so that its painting overlaps the reads that remain. Without
// `keep`, each window returns to the screen once it is done with, so the X
// server holds only the few pixmaps of those painting at a time, and gives
// a new one the memory of the one it frees.
//
// The first window goes off screen alone (it is the front one, which
// usually needs no repaint): an X server that has not yet freed a block of
// that size gets each such block from the system and gives it back when it
// is freed, which costs a new server as much for every window; once it has
// freed one, it keeps freed blocks for the next.
void read_thumbnails(x11::DamageWatch& watch, PictureReader& reader, std::vector<WindowRecord>& records,
                     std::vector<Pending>& pending, bool keep) {
    struct Painting {
        std::size_t index = 0;
        Clock::time_point deadline;
        std::size_t bytes = 0;
    };
    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].wants_thumbnail) queue.push_back(i);
    }
    Encoder encoder(records);
    std::vector<Painting> painting;
    std::size_t painting_bytes = 0;
    std::vector<Window> leaving;
    bool first = true;
    // Takes windows off screen while the budget allows, and returns those
    // done with to the screen meanwhile.
    const auto fill = [&] {
        std::vector<Window> starting;
        const std::size_t first_new = painting.size();
        while (!queue.empty()) {
            const std::size_t i = queue.front();
            const auto bytes = static_cast<std::size_t>(records[i].width) * records[i].height * 4;
            if (!painting.empty() && (first || painting_bytes + bytes > kPaintingBytes)) break;
            queue.pop_front();
            painting.push_back({i, {}, bytes});
            painting_bytes += bytes;
            starting.push_back(pending[i].window);
        }
        first = false;
        if (starting.empty() && leaving.empty()) return;
        watch.start(starting, leaving);
        leaving.clear();
        // A window's time to paint counts from when the server has taken it
        // off screen, which is slow while its memory is new to the server.
        const auto deadline = Clock::now() + kPaintLimit;
        for (std::size_t k = first_new; k < painting.size(); ++k) painting[k].deadline = deadline;
    };
    while (!queue.empty() || !painting.empty()) {
        fill();
        std::vector<Window> waiting;
        auto deadline = Clock::time_point::max();
        for (const Painting& p : painting) {
            waiting.push_back(pending[p.index].window);
            deadline = std::min(deadline, p.deadline);
        }
        watch.wait_for_paint(waiting, deadline);

        const auto now = Clock::now();
        std::vector<Painting> done;
        std::vector<Window> painted;
        std::erase_if(painting, [&](const Painting& p) {
            const Window window = pending[p.index].window;
            if (watch.painted(window)) {
                done.push_back(p);
                painted.push_back(window);
                return true;
            }
            if (now < p.deadline) return false;
            pending[p.index].wants_thumbnail = false;
            if (!keep) leaving.push_back(window);
            painting_bytes -= p.bytes;
            return true;
        });
        watch.mark_clean(painted);
        for (std::size_t k = 0; k < done.size(); ++k) {
            const Painting& p = done[k];
            if (const auto picture = reader.read(pending[p.index].window)) encoder.add(p.index, *picture);
            if (!keep) leaving.push_back(pending[p.index].window);
            painting_bytes -= p.bytes;
            if (k + 1 < done.size()) fill();
        }
    }
    watch.release(leaving);
    encoder.finish();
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
    // Reads through the watch's connection; made at the first listing.
    std::optional<PictureReader> reader;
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
        pending.push_back(
            {window, facts->width <= kWindowMaxSideForThumbnail && facts->height <= kWindowMaxSideForThumbnail});
    }
    // Without a cache, each window goes back on screen once it is read.
    std::optional<x11::DamageWatch> own_watch;
    std::optional<PictureReader> own_reader;
    if (cache == nullptr) own_watch.emplace();
    x11::DamageWatch& watch = cache != nullptr ? cache->state_->watch : *own_watch;
    std::optional<PictureReader>& reader = cache != nullptr ? cache->state_->reader : own_reader;
    if (cache != nullptr) cache->state_->reuse(records, pending);
    std::unordered_set<Window> listed;
    for (const Pending& p : pending) listed.insert(p.window);
    watch.keep_only(listed);
    if (watch.usable()) {
        if (!reader) reader.emplace(watch.display());
        read_thumbnails(watch, *reader, records, pending, cache != nullptr);
    } else {
        // Nothing can be read off screen.
        for (Pending& p : pending) p.wants_thumbnail = false;
    }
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
