#include "platform/linux/window_pixels.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "platform/linux/x11.hpp"

namespace brivon::x11 {

WindowPixels::WindowPixels(Display* display, bool keep_previous) : display_(display), keep_previous_(keep_previous) {
    for (auto& buffer : buffers_) buffer.shm.shmid = -1;
}

WindowPixels::~WindowPixels() {
    for (auto& buffer : buffers_) release(buffer);
}

void WindowPixels::release(Buffer& buffer) {
    if (buffer.plain != nullptr) {
        XDestroyImage(buffer.plain);
        buffer.plain = nullptr;
    }
    if (buffer.bytes == 0) return;
    XShmDetach(display_, &buffer.shm);
    XSync(display_, False);
    shmdt(buffer.shm.shmaddr);
    buffer.shm = {};
    buffer.shm.shmid = -1;
    buffer.bytes = 0;
}

bool WindowPixels::ensure_shared(Buffer& buffer, std::size_t bytes) {
    if (!shm_usable_) return false;
    if (buffer.bytes >= bytes) return true;
    release(buffer);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): shmat's own failure value
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    buffer.shm.shmid = id;
    buffer.shm.shmaddr = static_cast<char*>(address);
    buffer.shm.readOnly = False;
    XErrorTrap trap(display_);
    const bool attached = XShmAttach(display_, &buffer.shm) != 0 && !trap.failed_after_sync();
    // Marked for removal at once: the segment goes away with its last user,
    // even if this process ends abruptly.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
        // A server on another machine cannot share our memory.
        shmdt(address);
        buffer.shm = {};
        buffer.shm.shmid = -1;
        shm_usable_ = false;
        return false;
    }
    buffer.bytes = bytes;
    return true;
}

namespace {

// The channel masks come from the visual: shared-memory images leave their
// own masks empty.
bool is_bgrx(const XImage* image, const Visual* visual) {
    return image->bits_per_pixel == 32 && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
           visual->blue_mask == 0xFF && image->byte_order == LSBFirst;
}

}  // namespace

std::optional<BgraView> WindowPixels::read_drawable(Drawable drawable, Visual* visual, int depth, int width,
                                                    int height) {
    Buffer& buffer = buffers_[next_];
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    XErrorTrap trap(display_);
    std::optional<BgraView> view;
    if (ensure_shared(buffer, bytes)) {
        XShmSegmentInfo info = buffer.shm;
        XImage* image = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info,
                                        static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image == nullptr) return std::nullopt;
        image->data = buffer.shm.shmaddr;
        const bool ok = XShmGetImage(display_, drawable, image, 0, 0, AllPlanes) != 0 && !trap.failed_after_sync() &&
                        is_bgrx(image, visual);
        const auto stride = static_cast<std::size_t>(image->bytes_per_line);
        image->data = nullptr;
        XDestroyImage(image);
        if (ok) view = BgraView{reinterpret_cast<const std::uint8_t*>(buffer.shm.shmaddr), width, height, stride};
    } else {
        if (buffer.plain != nullptr) XDestroyImage(buffer.plain);
        buffer.plain = XGetImage(display_, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                 AllPlanes, ZPixmap);
        if (buffer.plain != nullptr && is_bgrx(buffer.plain, visual)) {
            view = BgraView{reinterpret_cast<const std::uint8_t*>(buffer.plain->data), width, height,
                            static_cast<std::size_t>(buffer.plain->bytes_per_line)};
        }
    }
    if (view && keep_previous_) next_ = 1 - next_;
    return view;
}

std::optional<BgraView> WindowPixels::read_offscreen(Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return std::nullopt;
    if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0) return std::nullopt;

    // Naming the pixmap of a window that nobody redirects fails: this never
    // makes a pixmap of its own, which would start out unpainted.
    XErrorTrap trap(display_);
    const Pixmap pixmap = XCompositeNameWindowPixmap(display_, window);
    std::optional<BgraView> view;
    if (!trap.failed_after_sync()) {
        view = read_drawable(pixmap, attributes.visual, attributes.depth, attributes.width, attributes.height);
    }
    XFreePixmap(display_, pixmap);
    trap.failed_after_sync();
    return view;
}

}  // namespace brivon::x11
