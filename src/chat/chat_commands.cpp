#include "chat/chat_commands.hpp"

#include <utility>

#include "api/backend_request.hpp"
#include "base/sensitive.hpp"
#include "bridge/args.hpp"
#include "chat/chat_gate.hpp"
#include "chat/chat_keeper.hpp"
#include "chat/chat_links.hpp"
#include "chat/chat_session.hpp"
#include "chat/chat_sign_in.hpp"
#include "chat/chat_texts.hpp"
#include "chat/chat_uploads.hpp"
#include "context/app_context.hpp"

namespace korvi::chat {

namespace {

bool asks_for_refresh(std::string_view route) {
    return route == "me.delete" || route == "me.delete.cancel" || route == "links.delete" || route == "links.confirm";
}

}  // namespace

base::Task<ChatResult<base::Json>> korvichat_request(context::AppContext& app, std::string route_id,
                                                     std::vector<std::string> params,
                                                     std::optional<std::map<std::string, std::string>> query,
                                                     base::Json body) {
    const RouteSpec* route = find_route(route_id);
    if (!route) co_return ChatError::invalid(texts::not_available);
    auto prepared = prepare_request(*route, params, query, body);
    if (!prepared) co_return std::move(prepared).error();

    // A request that comes before the session keeper's first pass uses the saved session.
    publish_saved_chat_session(app);
    auto answer = co_await call_prepared_route(app, std::move(*prepared));
    if (!answer) co_return answer;
    base::strip_sensitive_fields(*answer);

    if (asks_for_refresh(route->name)) {
        request_chat_refresh();
    } else if (route->name == "me.onboarding") {
        with_chat_state([](ChatState& s) { s.onboarding_required = false; });
        auto current = current_chat_session();
        publish_chat_session(current ? std::move(current->session) : nullptr, ChatSessionStatus::signed_in);
        emit_chat_session(app);
    }
    co_return answer;
}

void register_chat_commands(context::AppContext& app) {
    install_chat_session_record(app.platform().credentials);
    api::set_chat_refresh_hook(&request_chat_refresh);
    // Arguments in their fixed order: routeId, params, query, body.
    app.dispatcher().add_async("korvichat_request",
                               [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
                                   std::string route_id;
                                   std::vector<std::string> params;
                                   std::optional<std::map<std::string, std::string>> query;
                                   base::Json body;
                                   if (!args.text("routeId", route_id) || !args.text_list("params", params) ||
                                       !args.opt_text_map("query", query) || !args.opt_json("body", body)) {
                                       co_return args.failure();
                                   }
                                   co_return value_or_chat_error_response(co_await korvichat_request(
                                       a, std::move(route_id), std::move(params), std::move(query), std::move(body)));
                               });
    // Arguments: name, data, purpose, channelId (optional).
    app.dispatcher().add_async("korvichat_upload",
                               [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
                                   std::string name;
                                   std::string data;
                                   UploadPurpose purpose{};
                                   std::optional<std::string> channel;
                                   if (!args.text("name", name) || !args.text("data", data) ||
                                       !args.vocab("purpose", bridge::chat_upload_purpose_names, purpose) ||
                                       !args.opt_text("channelId", channel)) {
                                       co_return args.failure();
                                   }
                                   co_return value_or_chat_error_response(co_await korvichat_upload(
                                       a, std::move(name), std::move(data), purpose, std::move(channel)));
                               });
    app.dispatcher().add_async("korvichat_link_start",
                               [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
                                   base::Region region{};
                                   if (!args.region("region", region)) co_return args.failure();
                                   co_return value_or_chat_error_response(co_await korvichat_link_start(a, region));
                               });
    app.dispatcher().add_async("korvichat_link_confirm",
                               [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
                                   std::string challenge_id;
                                   if (!args.text("challengeId", challenge_id)) co_return args.failure();
                                   co_return value_or_chat_error_response(
                                       co_await korvichat_link_confirm(a, std::move(challenge_id)));
                               });
}

}  // namespace korvi::chat
