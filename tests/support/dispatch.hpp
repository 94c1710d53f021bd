#pragma once
// Calls a command through the dispatcher, as the shell does, and waits for
// its answer.

#include <future>
#include <string_view>

#include "commands/dispatcher.hpp"

namespace brivon::testing {

inline commands::Reply call_command(commands::Dispatcher& dispatcher, std::string_view name,
                                    const Json& args = Json::object()) {
    std::promise<commands::Reply> answer;
    auto future = answer.get_future();
    dispatcher.dispatch(name, args, commands::CallContext{},
                        [&answer](commands::Reply reply) { answer.set_value(std::move(reply)); });
    return future.get();
}

}  // namespace brivon::testing
