#include "support/contract.hpp"

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace brivon::testing {

namespace {

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

bool is_literal(std::string_view part) { return part.size() >= 2 && part.front() == '"' && part.back() == '"'; }

bool allows_null(std::string_view type) {
    for (const auto& part : type_alternatives(type)) {
        if (part == "null") return true;
    }
    return false;
}

bool fits_integer(const Json& value, std::int64_t low, std::uint64_t high) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= high;
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n >= low && (n < 0 || static_cast<std::uint64_t>(n) <= high);
    }
    return false;
}

}  // namespace

std::vector<std::string> type_alternatives(std::string_view type) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= type.size(); ++i) {
        if (i < type.size() && type[i] == '"') quoted = !quoted;
        if (i == type.size() || (type[i] == '|' && !quoted)) {
            parts.push_back(trim(type.substr(start, i - start)));
            start = i + 1;
        }
    }
    return parts;
}

const Contract& Contract::get() {
    static const Contract contract = [] {
        std::ifstream in(std::string(BRIVON_SOURCE_DIR) + "/src/commands/contract.json");
        if (!in) throw std::runtime_error("src/commands/contract.json is missing");
        std::stringstream text;
        text << in.rdbuf();
        return Contract(Json::parse(text.str()));
    }();
    return contract;
}

Contract::Contract(Json declaration) : declaration_(std::move(declaration)) {}

std::optional<std::string> Contract::mismatch(std::string_view type, const Json& value, bool arguments) const {
    std::string reasons;
    for (const auto& part : type_alternatives(type)) {
        auto why = mismatch_one(part, value, arguments);
        if (!why) return std::nullopt;
        if (!reasons.empty()) reasons += "; ";
        reasons += *why;
    }
    return reasons;
}

std::optional<std::string> Contract::mismatch_one(std::string_view type, const Json& value, bool arguments) const {
    const std::string shown = value.dump();
    const auto no = [&](std::string_view expected) {
        return std::optional<std::string>(shown.substr(0, 200) + " is not " + std::string(expected));
    };
    if (is_literal(type)) {
        const auto literal = type.substr(1, type.size() - 2);
        return value.is_string() && value.get<std::string>() == literal ? std::nullopt : no(type);
    }
    if (type.ends_with("[]")) {
        if (!value.is_array()) return no(type);
        const auto item = type.substr(0, type.size() - 2);
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto why = mismatch(item, value[i], arguments)) return "[" + std::to_string(i) + "]: " + *why;
        }
        return std::nullopt;
    }
    if (type == "string") return value.is_string() ? std::nullopt : no(type);
    if (type == "bool") return value.is_boolean() ? std::nullopt : no(type);
    if (type == "null") return value.is_null() ? std::nullopt : no(type);
    if (type == "json") return std::nullopt;
    if (type == "number") return value.is_number() ? std::nullopt : no(type);
    if (type == "uint32") {
        return fits_integer(value, 0, std::numeric_limits<std::uint32_t>::max()) ? std::nullopt : no(type);
    }
    if (type == "uint64") {
        return fits_integer(value, 0, std::numeric_limits<std::uint64_t>::max()) ? std::nullopt : no(type);
    }
    if (type == "int64") {
        return fits_integer(value, std::numeric_limits<std::int64_t>::min(),
                            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                   ? std::nullopt
                   : no(type);
    }
    const auto& types = declaration_["types"];
    const auto found = types.find(std::string(type));
    if (found == types.end()) return "the contract names no type " + std::string(type);
    if (!value.is_object()) return no(type);
    if (auto why = object_mismatch(*found, value, arguments)) return std::string(type) + "." + *why;
    return std::nullopt;
}

std::optional<std::string> Contract::object_mismatch(const Json& shape, const Json& value, bool arguments) const {
    for (const auto& [key, type] : shape.items()) {
        const auto member = value.find(key);
        if (member == value.end()) {
            if (arguments && allows_null(type.get<std::string>())) continue;
            return key + " is missing";
        }
        if (auto why = mismatch(type.get<std::string>(), *member, arguments)) return key + ": " + *why;
    }
    if (!arguments) {
        for (const auto& [key, _] : value.items()) {
            if (!shape.contains(key)) return key + " is not declared";
        }
    }
    return std::nullopt;
}

std::optional<std::string> Contract::answer_mismatch(std::string_view command, const Json& answer) const {
    const auto found = commands().find(std::string(command));
    if (found == commands().end()) return "the contract declares no command " + std::string(command);
    return mismatch((*found)["answer"].get<std::string>(), answer);
}

std::optional<std::string> Contract::payload_mismatch(std::string_view event, const Json& payload) const {
    const auto found = events().find(std::string(event));
    if (found == events().end()) return "the contract declares no event " + std::string(event);
    return mismatch((*found)["payload"].get<std::string>(), payload);
}

Json Contract::sample(std::string_view type) const {
    const auto parts = type_alternatives(type);
    // The first alternative that is not null.
    std::string part = parts.front();
    for (const auto& p : parts) {
        if (p != "null") {
            part = p;
            break;
        }
    }
    if (is_literal(part)) return Json(part.substr(1, part.size() - 2));
    if (part.ends_with("[]")) return Json::array({sample(std::string_view(part).substr(0, part.size() - 2))});
    if (part == "string") return "text";
    if (part == "bool") return true;
    if (part == "null") return nullptr;
    if (part == "uint32" || part == "uint64") return 7;
    if (part == "int64") return -7;
    if (part == "number" || part == "json") return 1.5;
    Json out = Json::object();
    for (const auto& [key, member] : declaration_["types"][part].items()) out[key] = sample(member.get<std::string>());
    return out;
}

void Contract::mutate(const Json& shape, const Json& object, const std::string& path,
                      const std::function<void(std::string, Json)>& emit) const {
    static const Json others = Json::array({"text", true, -1, 4294967296LL, 1.5, Json::object(), Json::array()});
    for (const auto& [key, type_json] : shape.items()) {
        const auto type = type_json.get<std::string>();
        const std::string at = path.empty() ? key : path + "." + key;
        Json without = object;
        without.erase(key);
        emit(at + " missing", without);
        for (const auto& other : others) {
            Json changed = object;
            changed[key] = other;
            emit(at + " = " + other.dump(), changed);
        }
        Json nulled = object;
        nulled[key] = nullptr;
        emit(at + " = null", nulled);
        // Keys inside a declared record, and inside an array's first record.
        for (const auto& part : type_alternatives(type)) {
            const bool array = part.ends_with("[]");
            const auto base = array ? part.substr(0, part.size() - 2) : part;
            const auto inner = declaration_["types"].find(base);
            if (inner == declaration_["types"].end()) continue;
            const Json& value = array ? object[key][0] : object[key];
            mutate(*inner, value, at, [&](std::string what, Json nested) {
                Json whole = object;
                if (array) {
                    whole[key][0] = std::move(nested);
                } else {
                    whole[key] = std::move(nested);
                }
                emit(std::move(what), std::move(whole));
            });
        }
    }
}

std::vector<Contract::Case> Contract::argument_cases(std::string_view command) const {
    const Json& shape = commands()[std::string(command)]["args"];
    const std::string type_name = "args of " + std::string(command);
    Json declared = Json::object();
    for (const auto& [key, type] : shape.items()) declared[key] = sample(type.get<std::string>());
    std::vector<Case> cases;
    cases.push_back({"as declared", declared, true});
    mutate(shape, declared, "", [&](std::string what, Json args) {
        const bool accepted = !object_mismatch(shape, args, true).has_value();
        cases.push_back({std::move(what), std::move(args), accepted});
    });
    return cases;
}

}  // namespace brivon::testing
