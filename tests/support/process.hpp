#pragma once
// Child processes for tests: run to completion, or keep running and talk to
// them line by line.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brivon::testing {

using Env = std::map<std::string, std::string>;

struct Finished {
    int exit_code = -1;  // -1 when killed by a signal or timed out
    std::string out;
    std::string err;
};

// Runs argv with the current environment plus env, feeding input on stdin.
Finished run(const std::vector<std::string>& argv, const std::string& input = {}, const Env& env = {},
             std::chrono::milliseconds timeout = std::chrono::seconds(60));

class Child {
public:
    Child(const std::vector<std::string>& argv, const Env& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // One line of standard output without its line feed, or nothing at end
    // of output or after the timeout.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void write(const std::string& text);
    void close_input();
    // Waits for the exit; kills after the timeout.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void kill();
    bool running();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

}  // namespace brivon::testing
