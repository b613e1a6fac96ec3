/*
 * Connects the interface's "api_request" command to the gateway: the handler only reads arguments
 * and wraps the outcome, and the decision whether a request may go out is left to api_request.
 */
#include "api/api_commands.hpp"

#include <utility>

#include "api/api_gateway.hpp"
#include "context/app_context.hpp"
#include "bridge/args.hpp"

namespace korvi::api {

void register_api_commands(context::AppContext& app) {
    // Arguments in their fixed order: region, method, path, query, body.
    app.dispatcher().add_async("api_request", [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
        ApiRequest request;
        // The chain stops at the first argument that cannot be read, so later ones are not looked
        // at and the gateway is not called.
        if (!args.region("region", request.region) || !args.vocab("method", http_method_names, request.method) ||
            !args.text("path", request.path) || !args.opt_text_map("query", request.query) ||
            !args.opt_json("body", request.body)) {
            co_return args.failure();
        }
        auto answer = co_await api_request(a, std::move(request));
        if (!answer) co_return bridge::Outcome::error(answer.error());
        co_return bridge::Outcome::success(*answer);
    });
}

}  // namespace korvi::api
