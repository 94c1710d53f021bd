#pragma once
// Results and the sentences that reach the person.
//
// Every failure that crosses a module boundary is a complete English sentence
// ending with a full stop. Each module keeps its sentences as named constants
// beside the code that returns them; this file only gives the carrier.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace brivon {

struct Error {
    std::string text;

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

// A failure carrying one of the module's sentences.
inline std::unexpected<Error> fail(std::string_view text) {
    return std::unexpected(Error{std::string(text)});
}

inline std::unexpected<Error> fail(Error error) {
    return std::unexpected(std::move(error));
}

}  // namespace brivon
