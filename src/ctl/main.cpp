// brivonctl: drives the real backend, one JSON request per line.
//
// The end of input and the signals that end a program (SIGTERM, SIGINT,
// SIGHUP) stop a running recording as stop_recording would, so a logout,
// a Ctrl+C or a closed pipe never loses the take.
//
// `brivonctl --version` prints "brivonctl <version>", as `brivon --version`
// does for brivon; an install checks a new program with it.
// `brivonctl --device-key` only tells which key store holds this
// computer's device key ("tpm" or "software") and its public key, or
// "none" before the first use; it never creates a key. The signals are taken by
// a thread of their own with sigwait; every other thread keeps them blocked.

#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/base64.hpp"
#include "core/config.hpp"
#include "ctl/session.hpp"
#include "platform/linux/x11.hpp"
#include "seal/device_key.hpp"
#include "seal/tpm_key_provider.hpp"
#ifdef BRIVON_TEST_FEED_VERSION
#include "timestamps/test_authority.hpp"
#include "updates/test_feed_settings.hpp"
#endif

namespace {

#ifdef BRIVON_TEST_FEED_VERSION
constexpr std::string_view kVersion = BRIVON_TEST_FEED_VERSION;
#else
constexpr std::string_view kVersion = brivon::config::kVersion;
#endif

// Who ends the program: the end of input or a signal, whichever comes
// first; the other waits. Static, so the signal thread may still use it
// while the main thread returns.
struct ExitGate {
    std::mutex mutex;
    bool ended = false;
};

sigset_t exit_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Waits for an ending signal, stops the recording, then lets the signal
// end the process as it would have without us, so the parent sees it.
void take_exit_signals(ExitGate& gate, brivon::ctl::Session& session) {
    pthread_setname_np(pthread_self(), "brivon-signals");
    const sigset_t set = exit_signals();
    int signal_number = 0;
    while (sigwait(&set, &signal_number) != 0) {
    }
    // Held until the process ends: the main thread must not tear the
    // session down under the stop.
    gate.mutex.lock();
    if (!gate.ended) {
        gate.ended = true;
        session.stop_recording_for_exit();
    }
    std::cout.flush();
    signal(signal_number, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

int report_device_key() {
    using namespace brivon::seal;
    auto found = find_device_key(device_key_providers());
    if (!found) {
        std::cerr << found.error().text << "\n";
        return 1;
    }
    if (!*found) {
        std::cout << "none\n";
        return 0;
    }
    auto point = (*found)->key->public_point();
    if (!point) {
        std::cerr << point.error().text << "\n";
        return 1;
    }
    std::cout << (*found)->provider << " " << brivon::base64_encode(subject_public_key_info(*point)) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    brivon::seal::quiet_tpm_stack_logging();
    if (argc >= 2 && std::string_view(argv[1]) == "--device-key") return report_device_key();
    // What an install asks a new program before it takes this one's place.
    if (argc >= 2 && std::string_view(argv[1]) == "--version") {
        std::cout << brivon::updates::kControlPackage << ' ' << kVersion << '\n';
        return std::cout.flush().good() ? 0 : 1;
    }
    brivon::x11::init_threads();
    std::ios::sync_with_stdio(false);
    // Blocked before any thread starts, so every thread inherits the mask.
    const sigset_t set = exit_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    static ExitGate gate;
    {
#ifdef BRIVON_TEST_FEED_VERSION
        brivon::ctl::Session session(
            std::cout, brivon::updates::test_feed_settings(BRIVON_TEST_FEED_VERSION, brivon::updates::kControlPackage),
            brivon::timestamps::test_authority());
#else
        brivon::ctl::Session session(std::cout);
#endif
        std::thread(take_exit_signals, std::ref(gate), std::ref(session)).detach();
        session.run(std::cin);
        std::lock_guard lock(gate.mutex);
        if (!gate.ended) {
            gate.ended = true;
            session.stop_recording_for_exit();
        }
    }
    return 0;
}
