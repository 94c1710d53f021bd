#pragma once
// Calls a command through the dispatcher, as the shell does, and waits for
// its answer. Every answer is checked against the declared contract: an
// answer of another shape, or a failure without a code, fails the test.

#include <gtest/gtest.h>

#include <future>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "support/contract.hpp"

namespace brivon::testing {

// Adds a test failure when a reply does not keep the contract.
inline void check_reply(std::string_view name, const commands::Reply& reply) {
    if (reply) {
        if (auto why = Contract::get().answer_mismatch(name, *reply)) {
            ADD_FAILURE() << "the answer of " << name << " does not keep the contract: " << *why;
        }
        return;
    }
    const auto& code = reply.error().code;
    const bool well_formed =
        !code.empty() && code.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
    if (!well_formed) ADD_FAILURE() << name << " failed with the code \"" << code << "\"";
}

inline commands::Reply call_command(commands::Dispatcher& dispatcher, std::string_view name,
                                    const Json& args = Json::object()) {
    std::promise<commands::Reply> answer;
    auto future = answer.get_future();
    dispatcher.dispatch(name, args, commands::CallContext{},
                        [&answer](commands::Reply reply) { answer.set_value(std::move(reply)); });
    auto reply = future.get();
    if (dispatcher.handles(name)) check_reply(name, reply);
    return reply;
}

}  // namespace brivon::testing
