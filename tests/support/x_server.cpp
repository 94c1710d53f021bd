#include "support/x_server.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdlib.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace brivon::testing {

namespace {

// Whether the window manager manages new windows: a probe window is mapped
// and must be given WM_STATE. The manager announces itself before it is
// ready to take windows, so its announcement alone is not enough.
bool window_manager_manages(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display, probe);
    XSync(display, False);
    bool managed = false;
    for (int i = 0; i < 400 && !managed; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        managed = XGetWindowProperty(display, probe, wm_state, 0, 2, False, wm_state, &type, &format, &count,
                                     &remaining, &data) == Success &&
                  type == wm_state;
        if (data != nullptr) XFree(data);
        if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
    return managed;
}

// Whether the display's lock file names the given server process: two
// servers started at once on one number leave only one of them running.
bool lock_names(int number, pid_t pid) {
    std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
    long owner = 0;
    return static_cast<bool>(lock >> owner) && owner == pid;
}

bool accepts_connections(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

// Whether a tray host owns the system tray selection of screen 0.
bool tray_host_ready(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    bool ready = false;
    for (int i = 0; i < 400 && !ready; ++i) {
        ready = XGetSelectionOwner(display, selection) != 0;
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    XCloseDisplay(display);
    return ready;
}

}  // namespace

PrivateXServer::PrivateXServer(bool with_window_manager, const std::vector<std::string>& xvfb_args, bool with_tray_host,
                               const std::string& tray_colour) {
    // Display numbers are spread by process id so that test binaries started
    // together rarely meet; when they do, the loser moves on.
    const int first = 200 + static_cast<int>(getpid() % 2000) * 3;
    for (int attempt = 0; attempt < 40 && display_.empty(); ++attempt) {
        const int number = first + attempt;
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
        // Appended rather than "+"-joined: GCC 12 at -O3 warns (-Wrestrict)
        // about its own inlined copy in `":" + std::to_string(n)`.
        std::string name = ":";
        name += std::to_string(number);
        std::vector<std::string> argv{"/usr/bin/Xvfb", name,        "-screen", "0",
                                      "1920x1080x24",  "-nolisten", "tcp",     "-noreset"};
        argv.insert(argv.end(), xvfb_args.begin(), xvfb_args.end());
        auto server = std::make_unique<Child>(argv);
        for (int i = 0; i < 400; ++i) {
            if (!server->running()) break;
            if (accepts_connections(name) && lock_names(number, server->pid())) {
                xvfb_ = std::move(server);
                display_ = name;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    if (display_.empty()) throw std::runtime_error("Xvfb did not start");
    if (!with_window_manager) return;
    window_manager_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                              Env{{"DISPLAY", display_}});
    if (!window_manager_manages(display_)) throw std::runtime_error("openbox did not start");
    if (!with_tray_host) return;
    // trayer talks a lot on its output; nobody reads it, so it must not go
    // to a pipe that would fill and stop it. A colour is its tint at full
    // strength: the panel shows that colour and nothing of the root window.
    std::string command = "exec /usr/bin/trayer --edge top --align right --widthtype request --height 24";
    if (!tray_colour.empty()) command += " --transparent true --alpha 0 --tint " + tray_colour;
    tray_host_ = std::make_unique<Child>(std::vector<std::string>{"/bin/sh", "-c", command + " >/dev/null 2>&1"},
                                         Env{{"DISPLAY", display_}});
    if (!tray_host_ready(display_)) throw std::runtime_error("trayer did not start");
}

PrivateXServer::~PrivateXServer() {
    tray_host_.reset();
    window_manager_.reset();
    xvfb_.reset();
}

const PrivateXServer& shared_x_server() {
    static PrivateXServer server;
    static const bool named = setenv("DISPLAY", server.display().c_str(), 1) == 0;
    (void)named;
    return server;
}

const PrivateXServer& shared_desktop_x_server() {
    static PrivateXServer server(true, {}, true);
    static const bool named = setenv("DISPLAY", server.display().c_str(), 1) == 0;
    (void)named;
    return server;
}

}  // namespace brivon::testing
