#pragma once
// Routes a command invocation by name to its owner's handler.
//
// Names are matched exactly, byte for byte. A name that is not in the table,
// or whose owner has not installed a handler, is answered as unknown. The
// arguments are decoded before the handler runs; a decoding failure is
// answered with the argument sentence and the handler never runs. Direct
// commands run on the calling thread; background commands run on the worker
// pool, network transfers on a pool of their own, and both answer when they
// are done. Every invocation is answered exactly once, except a restart that
// succeeds.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/command_specs.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/worker_pool.hpp"

namespace brivon::commands {

// The window that made the call: "main" or "chooser".
struct CallContext {
    std::string window_label = "main";
};

using Reply = Result<Json>;
using Responder = std::function<void(Reply)>;

template <class Args>
using Handler = std::function<Reply(const Args&, const CallContext&)>;

// Answer to a background command whose worker ended unexpectedly, used when
// the owner gives no sentence of its own.
inline constexpr Failure kWorkerFailedText{"command-failed", "The command could not be completed."};
inline constexpr Failure kUnknownCommandText{"unknown-command", "That command is not known."};
// The code of the argument sentence.
inline constexpr std::string_view kArgumentsCode = "bad-arguments";

// The argument sentence: names the command, the key and what it must hold.
std::string argument_error_text(std::string_view command, const ArgError& error);

class Dispatcher {
public:
    // One pool for all background work; for tests of routing alone.
    explicit Dispatcher(WorkerPool& pool) : pool_(pool), transfers_(pool) {}
    Dispatcher(WorkerPool& pool, WorkerPool& transfers) : pool_(pool), transfers_(transfers) {}

    // Installs the owner's handler for one command of the table. For a
    // background command, worker_failure answers a handler that throws.
    template <class Args>
    void route(const CommandSpec<Args>& command, Handler<Args> handler, Failure worker_failure = kWorkerFailedText) {
        Route route;
        route.mode = command.mode;
        route.worker_failure = worker_failure;
        route.prepare = [decode = command.decode, handler = std::move(handler),
                         name = command.name](const Json& args) -> std::expected<Bound, Error> {
            auto decoded = decode(args);
            if (!decoded)
                return std::unexpected(Error{argument_error_text(name, decoded.error()), std::string(kArgumentsCode)});
            return Bound(
                [handler, args = std::move(*decoded)](const CallContext& context) { return handler(args, context); });
        };
        routes_.insert_or_assign(std::string(command.name), std::move(route));
    }

    // The same with a sentence that has no code of its own.
    template <class Args>
    void route(const CommandSpec<Args>& command, Handler<Args> handler, std::string_view worker_failure_text) {
        route(command, std::move(handler), Failure{kFailedCode, worker_failure_text});
    }

    bool handles(std::string_view name) const { return routes_.contains(std::string(name)); }

    // Answers through respond, at once or later from a worker. args is read
    // only during the call (it is decoded before dispatch returns), so the
    // caller may keep it where it lies instead of copying it.
    void dispatch(std::string_view name, const Json& args, CallContext context, Responder respond) const;

private:
    using Bound = std::function<Reply(const CallContext&)>;
    struct Route {
        Mode mode = Mode::Direct;
        Failure worker_failure = kWorkerFailedText;
        std::function<std::expected<Bound, Error>(const Json&)> prepare;
    };

    WorkerPool& pool_;
    WorkerPool& transfers_;
    std::unordered_map<std::string, Route> routes_;
};

}  // namespace brivon::commands
