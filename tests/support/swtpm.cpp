#include "support/swtpm.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brivon::testing {

namespace {

// A listening loopback socket on the port (0: any free one), or -1.
int listen_on(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

int port_of(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace

Swtpm::Swtpm(std::filesystem::path state_dir) : state_dir_(std::move(state_dir)) {
    std::filesystem::create_directories(state_dir_);
    start();
}

Swtpm::~Swtpm() { stop(); }

void Swtpm::start() {
    if (pid_ > 0) return;
    // swtpm binds its two ports itself (the data port and the control port
    // right after it, as the TCTI expects). A port found free here may be
    // taken by another test before swtpm binds it; swtpm then exits, and
    // the next pair is tried.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int probe = listen_on(0);
        if (probe < 0) continue;
        const int port = port_of(probe);
        const int next = port < 65535 ? listen_on(port + 1) : -1;
        ::close(probe);
        if (next < 0) continue;
        ::close(next);
        if (launch(port)) return;
    }
    throw std::runtime_error("swtpm could not be started");
}

bool Swtpm::launch(int port) {
    const std::string state = "dir=" + state_dir_.string();
    const std::string server = "type=tcp,port=" + std::to_string(port);
    const std::string control = "type=tcp,port=" + std::to_string(port + 1);
    std::vector<std::string> args = {"/usr/bin/swtpm",
                                     "socket",
                                     "--tpm2",
                                     "--tpmstate",
                                     state,
                                     "--server",
                                     server,
                                     "--ctrl",
                                     control,
                                     "--flags",
                                     "not-need-init,startup-clear",
                                     "--log",
                                     "file=-"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Ready once both ports take connections, so long as it is our swtpm
    // that is still running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        if (accepts_connections(port) && accepts_connections(port + 1)) {
            pid_ = pid;
            port_ = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

void Swtpm::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

std::string Swtpm::tcti() const { return "swtpm:host=127.0.0.1,port=" + std::to_string(port_); }

}  // namespace brivon::testing
