#pragma once
// Results and the sentences that reach the person.
//
// Every failure that crosses a module boundary is a complete English sentence
// ending with a full stop, with a stable code beside it: the person reads the
// sentence, programs (the page, scripts) branch on the code, so that a
// sentence can be reworded without changing what a caller does. Each module
// keeps its failures as named constants beside the code that returns them;
// this file only gives the carrier.

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace brivon {

// The code of a failure that names no code of its own.
inline constexpr std::string_view kFailedCode = "failed";

// A named failure: its code (lower-case words joined by "-") and its
// sentence. Reads as its sentence where a text is wanted.
struct Failure {
    std::string_view code;
    std::string_view text;

    constexpr operator std::string_view() const { return text; }
};

inline bool operator==(std::string_view text, const Failure& failure) { return text == failure.text; }
inline std::ostream& operator<<(std::ostream& out, const Failure& failure) {
    return out << failure.text << " [" << failure.code << "]";
}

struct Error {
    std::string text;
    std::string code = std::string(kFailedCode);

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

// A failure carrying one of the module's named failures.
inline std::unexpected<Error> fail(const Failure& failure) {
    return std::unexpected(Error{std::string(failure.text), std::string(failure.code)});
}

// A sentence made at run time, under the code of what failed.
inline std::unexpected<Error> fail(std::string_view code, std::string text) {
    return std::unexpected(Error{std::move(text), std::string(code)});
}

std::unexpected<Error> fail(std::string_view text) = delete;

inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace brivon
