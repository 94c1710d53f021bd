#include "core/args.hpp"

#include <limits>

namespace brivon {

std::optional<std::string> json_as_string(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<bool> json_as_bool(const Json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

std::optional<std::uint64_t> json_as_uint64(const Json& value) {
    // Numbers with a fraction or exponent, and integers beyond 64 bits, are
    // parsed as floating point and therefore refused here.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= 0) return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> json_as_uint32(const Json& value) {
    const auto v = json_as_uint64(value);
    if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<std::int64_t> json_as_int64(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

const Json* json_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

namespace {

template <class T, class Check>
ArgResult<T> required(const Json& args, std::string_view key, std::string_view expected, Check check) {
    const Json* member = json_member(args, key);
    if (member == nullptr) return std::unexpected(ArgError{std::string(key), expected});
    auto value = check(*member);
    if (!value) return std::unexpected(ArgError{std::string(key), expected});
    return std::move(*value);
}

template <class T, class Check>
ArgResult<std::optional<T>> optional(const Json& args, std::string_view key, std::string_view expected, Check check) {
    const Json* member = json_member(args, key);
    if (member == nullptr || member->is_null()) return std::optional<T>{};
    auto value = check(*member);
    if (!value) return std::unexpected(ArgError{std::string(key), expected});
    return std::optional<T>(std::move(*value));
}

}  // namespace

ArgResult<std::string> arg_string(const Json& args, std::string_view key) {
    return required<std::string>(args, key, kExpectString, json_as_string);
}
ArgResult<bool> arg_bool(const Json& args, std::string_view key) {
    return required<bool>(args, key, kExpectBool, json_as_bool);
}
ArgResult<std::uint32_t> arg_uint32(const Json& args, std::string_view key) {
    return required<std::uint32_t>(args, key, kExpectUint32, json_as_uint32);
}
ArgResult<std::uint64_t> arg_uint64(const Json& args, std::string_view key) {
    return required<std::uint64_t>(args, key, kExpectUint64, json_as_uint64);
}
ArgResult<std::int64_t> arg_int64(const Json& args, std::string_view key) {
    return required<std::int64_t>(args, key, kExpectInt64, json_as_int64);
}

ArgResult<std::optional<std::string>> arg_string_or_null(const Json& args, std::string_view key) {
    return optional<std::string>(args, key, kExpectString, json_as_string);
}
ArgResult<std::optional<bool>> arg_bool_or_null(const Json& args, std::string_view key) {
    return optional<bool>(args, key, kExpectBool, json_as_bool);
}
ArgResult<std::optional<std::uint32_t>> arg_uint32_or_null(const Json& args, std::string_view key) {
    return optional<std::uint32_t>(args, key, kExpectUint32, json_as_uint32);
}
ArgResult<std::optional<std::uint64_t>> arg_uint64_or_null(const Json& args, std::string_view key) {
    return optional<std::uint64_t>(args, key, kExpectUint64, json_as_uint64);
}
ArgResult<std::optional<std::int64_t>> arg_int64_or_null(const Json& args, std::string_view key) {
    return optional<std::int64_t>(args, key, kExpectInt64, json_as_int64);
}

}  // namespace brivon
