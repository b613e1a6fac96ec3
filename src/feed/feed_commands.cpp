/*
 * Connects two feed commands to the dispatcher. Each handler awaits its fetch on the application's
 * runtime and turns the result into an Outcome, passing on either the JSON or the error.
 */
#include "feed/feed_commands.hpp"

#include "bridge/args.hpp"
#include "context/app_context.hpp"
#include "feed/feeds.hpp"
#include "feed/server_status.hpp"

namespace korvi::feed {

void register_feed_commands(context::AppContext& app) {
    // "feed" is read first, then "region"; either refused ends the call before any request.
    app.dispatcher().add_async("public_feed", [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
        // Placeholder values only: both are overwritten by the parsing below, or the call ends
        // there.
        FeedKind kind = FeedKind::server_status;
        base::Region region = base::Region::en;
        if (!args.vocab("feed", bridge::feed_kind_names, kind) || !args.region("region", region)) co_return args.failure();
        auto answer = co_await public_feed(a.runtime(), kind, region);
        if (!answer) co_return bridge::Outcome::error(answer.error());
        co_return bridge::Outcome::success(*answer);
    });
    // The arguments go unread. The lambda captures nothing, so the suspended coroutine depends on
    // no captured state that could vanish with the lambda object.
    app.dispatcher().add_async("server_status_all", [](context::AppContext& a, bridge::Args) -> base::Task<bridge::Outcome> {
        auto answer = co_await server_status_all(a.runtime());
        if (!answer) co_return bridge::Outcome::error(answer.error());
        co_return bridge::Outcome::success(*answer);
    });
}

}  // namespace korvi::feed
