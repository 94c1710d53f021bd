// Included into every unit clang-tidy reads (scripts/tidy), never into the
// program: libc++ 16, which clang-tidy 16 parses this code with, has no
// std::jthread yet (libstdc++ 12, which builds it, has). A joining thread
// is all this code asks of it.
#pragma once
#include <thread>
#include <utility>
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 180000
namespace std {
class jthread {
public:
    template <class F, class... A>
    explicit jthread(F&& f, A&&... a) : thread_(std::forward<F>(f), std::forward<A>(a)...) {}
    jthread(jthread&&) noexcept = default;
    jthread& operator=(jthread&&) noexcept = default;
    ~jthread() {
        if (thread_.joinable()) thread_.join();
    }
    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }

private:
    thread thread_;
};
}  // namespace std
#endif
