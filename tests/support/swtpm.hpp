#pragma once
// A software TPM 2.0 (swtpm in socket mode on two loopback ports) for one
// test, with its own state folder. Ports are picked free at each start, so
// tests running at the same time each reach their own TPM.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace brivon::testing {

class Swtpm {
public:
    // Starts a TPM whose state lives in state_dir (made when missing; a
    // new folder is a new TPM with seeds of its own).
    explicit Swtpm(std::filesystem::path state_dir);
    ~Swtpm();
    Swtpm(const Swtpm&) = delete;
    Swtpm& operator=(const Swtpm&) = delete;

    // Ends the process; its state stays in the folder.
    void stop();
    // Starts it again on the same state (on new ports).
    void start();

    // The TCTI configuration that reaches it ("swtpm:host=...,port=...").
    std::string tcti() const;
    const std::filesystem::path& state_dir() const { return state_dir_; }

private:
    bool launch(int port);

    std::filesystem::path state_dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace brivon::testing
