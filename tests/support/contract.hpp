#pragma once
// The page-backend contract (src/commands/contract.json) as the tests read
// it: which commands and events it declares, whether a value has a declared
// type, and argument objects built from the declaration to try the
// decoders with.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace brivon::testing {

class Contract {
public:
    // The contract of this checkout, read once.
    static const Contract& get();

    explicit Contract(Json declaration);

    const Json& commands() const { return declaration_["commands"]; }
    const Json& events() const { return declaration_["events"]; }
    const Json& errors() const { return declaration_["errors"]; }

    // Why the value does not have the type expression's type, or nothing
    // when it does. In arguments a key whose type allows null may be
    // missing, and keys nobody declared are ignored; in answers and
    // payloads every declared key must be there and no other.
    std::optional<std::string> mismatch(std::string_view type, const Json& value, bool arguments = false) const;

    // Why a command's answer or an event's payload does not fit.
    std::optional<std::string> answer_mismatch(std::string_view command, const Json& answer) const;
    std::optional<std::string> payload_mismatch(std::string_view event, const Json& payload) const;

    struct Case {
        std::string what;
        Json args;
        bool accepted = false;
    };
    // A command's arguments as declared, then with each key in turn left
    // out, set to null and set to values of other types, nested keys too,
    // each with whether a decoder that follows the declaration accepts it.
    std::vector<Case> argument_cases(std::string_view command) const;

private:
    std::optional<std::string> mismatch_one(std::string_view type, const Json& value, bool arguments) const;
    std::optional<std::string> object_mismatch(const Json& shape, const Json& value, bool arguments) const;
    Json sample(std::string_view type) const;
    void mutate(const Json& shape, const Json& object, const std::string& path,
                const std::function<void(std::string, Json)>& emit) const;

    Json declaration_;
};

// The parts of a type expression joined by "|", trimmed.
std::vector<std::string> type_alternatives(std::string_view type);

}  // namespace brivon::testing
