#pragma once
// An input stream that ends after a given number of bytes of another one:
// the body of a byte-range answer read straight from the file.

#include <gio/gio.h>

#include <cstdint>

namespace brivon::shell {

// Takes a reference to base; the new stream is owned by the caller.
GInputStream* bounded_stream_new(GInputStream* base, std::uint64_t length);

}  // namespace brivon::shell
