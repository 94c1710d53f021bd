#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <glib-unix.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "core/config.hpp"
#include "core/paths.hpp"

namespace brivon::shell {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAnswer = "ok\n";
// What the first instance writes into its lock file: a later start that
// reads the second need not wait for a socket that will never come.
constexpr std::string_view kListening = "listening\n";
constexpr std::string_view kLockOnly = "lock only\n";
// A first instance that has just taken the lock needs a moment before it
// listens, and its main loop runs only once its windows are built.
constexpr auto kConnectPatience = 10s;
constexpr int kAnswerPatienceMs = 30000;

// A folder of our own that no other user can enter, made when missing, else
// nothing: files in a folder someone else controls are not trusted.
std::optional<std::string> private_folder(const std::string& folder) {
    if (folder.empty() || folder.front() != '/') return std::nullopt;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return std::nullopt;
    return folder;
}

// The private folder of the instance files, in the runtime folder.
std::optional<std::string> instance_folder() {
    const char* runtime = g_get_user_runtime_dir();
    if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
    return private_folder(std::string(runtime) + "/" + std::string(config::kApplicationId));
}

void report(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

// Writes what the lock's holder offers into its lock file.
void note_in_lock(int lock, std::string_view state) {
    if (::ftruncate(lock, 0) == 0) (void)::pwrite(lock, state.data(), state.size(), 0);
}

bool lock_says_lock_only(int lock) {
    char text[16] = {};
    const ssize_t got = ::pread(lock, text, sizeof text, 0);
    return got > 0 && std::string_view(text, static_cast<std::size_t>(got)) == kLockOnly;
}

// ":0" and "localhost:10.0" become file-name-safe "_0" and "localhost_10.0".
std::string display_key(std::string_view display_name) {
    std::string key;
    for (const char c : display_name) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        key += plain ? c : '_';
    }
    return key.empty() ? std::string("none") : key.substr(0, 64);
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

UniqueFd unix_socket() { return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// Asks the first instance to come forward; true once it has answered.
bool ask_first_instance(const sockaddr_un& address) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    UniqueFd connection;
    while (true) {
        connection = unix_socket();
        if (!connection) return false;
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) break;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    std::string answer;
    char buffer[16];
    pollfd watch{connection.get(), POLLIN, 0};
    while (answer.size() < kAnswer.size() && ::poll(&watch, 1, kAnswerPatienceMs) == 1) {
        const ssize_t got = ::read(connection.get(), buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer == kAnswer;
}

}  // namespace

SingleInstance::SingleInstance(UniqueFd lock, UniqueFd listener, std::string socket_path)
    : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {}

SingleInstance::~SingleInstance() {
    if (source_ != 0) g_source_remove(source_);
    // The lock is still held here, so the socket file is ours to remove.
    if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
}

std::pair<SingleInstance::Outcome, std::unique_ptr<SingleInstance>> SingleInstance::claim(
    std::string_view display_name) {
    auto folder = instance_folder();
    bool socket_wanted = true;
    if (!folder) {
        // Nothing there is trusted, so the lock goes where this user's
        // files are, and no later start is answered.
        report(kFolderNotPrivateText);
        folder = private_folder(app_data_dir().string());
        if (!folder) return {Outcome::Unguarded, nullptr};
        socket_wanted = false;
    }
    const std::string base = *folder + "/instance-" + display_key(display_name);
    const std::string socket_path = base + ".socket";
    const auto address = socket_address(socket_path);

    UniqueFd lock(::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return {Outcome::Unguarded, nullptr};
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return {Outcome::Unguarded, nullptr};
        if (!socket_wanted || !address || lock_says_lock_only(lock.get())) return {Outcome::NoAnswer, nullptr};
        return {ask_first_instance(*address) ? Outcome::Handed : Outcome::NoAnswer, nullptr};
    }

    auto lock_only = [&] {
        if (socket_wanted) report(kCannotListenText);
        note_in_lock(lock.get(), kLockOnly);
        return std::pair{Outcome::First, std::unique_ptr<SingleInstance>(
                                             new SingleInstance(std::move(lock), UniqueFd(), std::string()))};
    };
    if (!socket_wanted || !address) return lock_only();
    // The lock is ours, so a socket file left behind is stale.
    ::unlink(socket_path.c_str());
    UniqueFd listener = unix_socket();
    if (!listener || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(listener.get(), 8) != 0) {
        return lock_only();
    }
    note_in_lock(lock.get(), kListening);
    return {Outcome::First,
            std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), std::move(listener), socket_path))};
}

void SingleInstance::serve(std::function<void()> on_request) {
    on_request_ = std::move(on_request);
    if (!listener_) return;
    const int flags = ::fcntl(listener_.get(), F_GETFL);
    if (flags >= 0) ::fcntl(listener_.get(), F_SETFL, flags | O_NONBLOCK);
    source_ = g_unix_fd_add(listener_.get(), G_IO_IN, &SingleInstance::on_connection, this);
}

gboolean SingleInstance::on_connection(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<SingleInstance*>(data);
    while (true) {
        UniqueFd peer(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!peer) break;
        // The folder is already private; the peer's user is checked all the
        // same before anything is done for it.
        ucred credentials{};
        socklen_t size = sizeof(credentials);
        if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
            credentials.uid != ::geteuid()) {
            continue;
        }
        if (self->on_request_) self->on_request_();
        // A fresh socket's buffer always takes the short answer.
        (void)::send(peer.get(), kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace brivon::shell
