#pragma once
// Opens web, mail and telephone addresses in the person's default
// application. Any other kind of address is refused before anything runs.

#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brivon::shell {

inline constexpr Failure kLinkRefusedText{"link-refused", "Only web, mail and telephone links can be opened."};
inline constexpr Failure kLinkFailedText{"link-failed", "The link could not be opened."};

// http and https with a host, mailto and tel.
bool is_openable_link(std::string_view address);

// On the UI thread; done runs there once the default application was
// started or could not be.
void open_link(const std::string& address, std::function<void(Result<void>)> done);

}  // namespace brivon::shell
