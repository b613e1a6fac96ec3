/*
 * Registration checks each body against the command table, so a call needs just one map lookup to
 * choose its route: run in place, post to the serial worker or spawn as a task. Each route builds
 * an Args from the payload, the faults and the caller's label, turns an exception into an error
 * outcome and ends in one answer. Neither registration nor lookup takes a lock, so bodies must be
 * added before another thread can call in.
 */
#include "bridge/dispatcher.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "context/app_context.hpp"
#include "base/json_strict.hpp"
#include "base/log.hpp"

namespace korvi::bridge {

namespace {
// Never returns, which lets the registration code use the looked-up entry after its null check.
// The lengths are passed to the format because a string_view need not end in a null character.
[[noreturn]] void table_fault(std::string_view what, std::string_view name) {
    std::fprintf(stderr, "command table fault: %.*s %.*s\n", int(what.size()), what.data(), int(name.size()),
                 name.data());
    std::abort();
}

void answer(const Reply& reply, const Outcome& o) { reply(o.ok, base::json_dump(o.value)); }

Outcome stray_exception(std::string_view name, const char* what) {
    base::log_error("bridge", std::string(name) + " threw: " + what);
    return Outcome::error(base::Error::local("Something went wrong", what));
}
Outcome run_sync(context::AppContext& app, const SyncBody& body, std::string_view name, nlohmann::json payload,
                 std::string_view caller_label, ArgFaults faults) {
    try {
        Args args(name, std::move(payload), std::move(faults));
        args.set_caller_label(std::string(caller_label));
        return body(app, args);
    } catch (const std::exception& e) {
        return stray_exception(name, e.what());
    } catch (...) {
        return stray_exception(name, "unknown exception");
    }
}
}  // namespace

void Dispatcher::add_sync(std::string_view name, SyncBody body) {
    const auto* info = find_command(name);
    if (!info) table_fault("unknown command", name);
    if (info->mode != CommandMode::sync_) table_fault("not a synchronous command", name);
    if (bodies_.count(info->name)) table_fault("registered twice", name);
    // The key is the table's own name, not the argument: the map stores only a view, and the
    // caller's string may be a temporary.
    bodies_[info->name] = Entry{std::move(body), {}};
}

void Dispatcher::add_async(std::string_view name, AsyncBody body) {
    const auto* info = find_command(name);
    if (!info) table_fault("unknown command", name);
    if (info->mode != CommandMode::async_) table_fault("not an asynchronous command", name);
    if (bodies_.count(info->name)) table_fault("registered twice", name);
    bodies_[info->name] = Entry{{}, std::move(body)};
}

void Dispatcher::add_serial(std::string_view name, SyncBody body) {
    add_sync(name, std::move(body));
    // add_sync has already ended the process for an unknown name, so the lookup is not null here
    // and the entry exists.
    bodies_[find_command(name)->name].serial = true;
}

bool Dispatcher::has(std::string_view name) const { return bodies_.count(name) != 0; }

bool Dispatcher::invoke(context::AppContext& app, std::string_view name, nlohmann::json payload, const Reply& reply,
                        std::string_view caller_label, ArgFaults faults) {
    auto it = bodies_.find(name);
    if (it == bodies_.end()) return false;
    if (it->second.sync && it->second.serial) {
        // The work can run after invoke has returned, so the body, name, label and reply are
        // copied in; only the app is held by reference and must outlive the queue.
        app.runtime().post_serial([&app, body = it->second.sync, n = std::string(name), p = std::move(payload), reply,
                                   label = std::string(caller_label), f = std::move(faults)]() mutable {
            answer(reply, run_sync(app, body, n, std::move(p), label, std::move(f)));
        });
        return true;
    }
    if (it->second.sync) {
        answer(reply, run_sync(app, it->second.sync, name, std::move(payload), caller_label, std::move(faults)));
        return true;
    }
    AsyncBody body = it->second.async;
    std::string cmd(name);
    app.runtime().spawn(
        cmd,
        [](context::AppContext& a, AsyncBody b, std::string n, nlohmann::json p, Reply r, std::string label,
           ArgFaults f) -> base::Task<void> {
            // Declared outside the try so that one answer call serves the body's result and both
            // handlers.
            Outcome o;
            try {
                Args args(n, std::move(p), std::move(f));
                args.set_caller_label(std::move(label));
                o = co_await b(a, std::move(args));
            } catch (const std::exception& e) {
                o = stray_exception(n, e.what());
            } catch (...) {
                o = stray_exception(n, "unknown exception");
            }
            answer(r, o);
        }(app, std::move(body), std::move(cmd), std::move(payload), reply, std::string(caller_label), std::move(faults)));
    return true;
}

}  // namespace korvi::bridge
