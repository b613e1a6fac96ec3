/*
 * Makes the connection check callable by name: the handler copies the test seams from the app's
 * options, awaits the probes, and returns their JSON as a success even when checks failed.
 */
#include "netcheck/netcheck_commands.hpp"

#include "bridge/args.hpp"
#include "context/app_context.hpp"
#include "netcheck/netcheck.hpp"

namespace korvi::netcheck {

void register_netcheck_commands(context::AppContext& app) {
    app.dispatcher().add_async("connection_check", [](context::AppContext& a, bridge::Args) -> base::Task<bridge::Outcome> {
        ProbeSeams seams;
        seams.connect = a.options().test.connect;
        seams.resolve = a.options().test.resolve;
        NetCheck check = co_await connection_check(a.runtime(), std::move(seams));
        co_return bridge::Outcome::success(net_check_json(check));
    });
}

}  // namespace korvi::netcheck
