#pragma once
// The command dispatcher: finds a command's body by name and runs it, synchronous bodies on the
// calling thread or, for file-heavy ones, on the runtime's serial worker, asynchronous ones as tasks on
// the runtime. Every call is answered exactly once.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "bridge/answer.hpp"
#include "bridge/args.hpp"
#include "bridge/command_table.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::bridge {

using SyncBody = std::function<Outcome(context::AppContext&, Args&)>;
using AsyncBody = std::function<base::Task<Outcome>(context::AppContext&, Args)>;

class Dispatcher {
public:
    /// Registers a body. The name must be in the command table with the same mode, and registered
    /// once: anything else is a build fault and ends the process.
    void add_sync(std::string_view name, SyncBody body);
    void add_async(std::string_view name, AsyncBody body);
    /// Registers the body of a synchronous command that reads files or does other slow blocking work:
    /// it runs on the runtime's serial worker (one such body at a time, in call order), so the window
    /// thread and other commands are never held up by it. The answer is the same as add_sync's.
    void add_serial(std::string_view name, SyncBody body);

    /// Whether a body is registered for `name`.
    bool has(std::string_view name) const;

    /// Runs the command. Returns false, without answering, when no body is registered.
    /// `caller_label` is the calling window's label, handed to the body through Args; `faults` are the
    /// arguments that cannot be read at all (their reads fail with the reason).
    /// Runs on: the calling thread (the ui thread in the shell); async bodies continue on the runtime.
    bool invoke(context::AppContext& app, std::string_view name, nlohmann::json payload, const Reply& reply,
                std::string_view caller_label = {}, ArgFaults faults = {});

private:
    struct Entry {
        SyncBody sync;
        AsyncBody async;
        bool serial = false;
    };
    std::unordered_map<std::string_view, Entry> bodies_;
};

}  // namespace korvi::bridge
