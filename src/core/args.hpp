#pragma once
// Strict decoding of command arguments.
//
// Arguments arrive as one JSON object. Each is read by its key and must have
// exactly the declared type: an unsigned 32-bit value refuses -1,
// 4294967296 and 1.5; a string refuses a number. Keys that nobody asks for
// are ignored. The "or null" forms accept a missing key and null alike.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace brivon {

struct ArgError {
    std::string key;            // the offending key, dotted for nested values
    std::string_view expected;  // what the key should have held, in words
};

template <class T>
using ArgResult = std::expected<T, ArgError>;

// Value-level checks, shared by the keyed readers and by nested records.
std::optional<std::string> json_as_string(const Json& value);
std::optional<bool> json_as_bool(const Json& value);
std::optional<std::uint32_t> json_as_uint32(const Json& value);
std::optional<std::uint64_t> json_as_uint64(const Json& value);
std::optional<std::int64_t> json_as_int64(const Json& value);

// The member of an object, or nullptr when the value is not an object or
// has no such key.
const Json* json_member(const Json& object, std::string_view key);

ArgResult<std::string> arg_string(const Json& args, std::string_view key);
ArgResult<bool> arg_bool(const Json& args, std::string_view key);
ArgResult<std::uint32_t> arg_uint32(const Json& args, std::string_view key);
ArgResult<std::uint64_t> arg_uint64(const Json& args, std::string_view key);
ArgResult<std::int64_t> arg_int64(const Json& args, std::string_view key);

ArgResult<std::optional<std::string>> arg_string_or_null(const Json& args, std::string_view key);
ArgResult<std::optional<bool>> arg_bool_or_null(const Json& args, std::string_view key);
ArgResult<std::optional<std::uint32_t>> arg_uint32_or_null(const Json& args, std::string_view key);
ArgResult<std::optional<std::uint64_t>> arg_uint64_or_null(const Json& args, std::string_view key);
ArgResult<std::optional<std::int64_t>> arg_int64_or_null(const Json& args, std::string_view key);

inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectBool = "true or false";
inline constexpr std::string_view kExpectUint32 = "a whole number from 0 to 4294967295";
inline constexpr std::string_view kExpectUint64 = "a whole number from 0 to 18446744073709551615";
inline constexpr std::string_view kExpectInt64 = "a whole number within the signed 64-bit range";
inline constexpr std::string_view kExpectObject = "an object";
inline constexpr std::string_view kExpectArray = "a list";

}  // namespace brivon
