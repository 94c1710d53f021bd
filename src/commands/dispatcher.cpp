#include "commands/dispatcher.hpp"

#include <utility>

namespace brivon::commands {

std::string argument_error_text(std::string_view command, const ArgError& error) {
    std::string text = "The command ";
    text += command;
    text += " needs \"";
    text += error.key;
    text += "\" to be ";
    text += error.expected;
    text += '.';
    return text;
}

void Dispatcher::dispatch(std::string_view name, const Json& args, CallContext context, Responder respond) const {
    const auto found = routes_.find(std::string(name));
    if (found == routes_.end()) {
        respond(fail(kUnknownCommandText));
        return;
    }
    const Route& route = found->second;
    auto bound = route.prepare(args);
    if (!bound) {
        respond(fail(bound.error()));
        return;
    }
    if (route.mode == Mode::Direct) {
        Reply reply;
        try {
            reply = (*bound)(context);
        } catch (...) {
            // A direct handler that throws broke its own contract; the caller
            // still gets an answer.
            reply = fail(kWorkerFailedText);
        }
        respond(std::move(reply));
        return;
    }
    WorkerPool& pool = route.mode == Mode::Transfer ? transfers_ : pool_;
    pool.submit([run = std::move(*bound), context = std::move(context), respond = std::move(respond),
                 failure = route.worker_failure]() {
        Reply reply;
        try {
            reply = run(context);
        } catch (...) {
            reply = fail(failure);
        }
        respond(std::move(reply));
    });
}

}  // namespace brivon::commands
