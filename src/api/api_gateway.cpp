/*
 * Checks requests against the route table, sends them to a region's backend and turns each refusal
 * or bad status into an error value. The three entry points keep one order: route, body checks
 * where there is a body, URL, session token, sending, status, answer. The token is fetched last
 * before sending, so a request refused earlier never takes the secret out.
 */
#include "api/api_gateway.hpp"

#include <utility>

#include "api/api_texts.hpp"
#include "api/backend_request.hpp"
#include "context/app_context.hpp"
#include "base/sensitive.hpp"
#include "session/session_secrets.hpp"

namespace korvi::api {

namespace {

// Used by the two internal calls; api_request does the same in separate steps because its response
// filter has to run in between.
base::Json stripped_answer(std::string_view bytes) {
    base::Json value = answer_json(bytes);
    base::strip_sensitive_fields(value);
    return value;
}

}  // namespace

base::Task<base::Result<base::Json>> api_request(context::AppContext& app, ApiRequest request) {
    const ApiRoute* route = find_api_route(request.method, request.path);
    if (!route) co_return base::Error::invalid(texts::not_available);

    // Null means no body, so the object and size checks are skipped and none is sent; an empty
    // object is a body and goes out.
    const bool has_body = !request.body.is_null();
    if (has_body) {
        if (!request.body.is_object()) co_return base::Error::invalid(texts::body_not_object);
        // The limit is inclusive: 65,536 bytes pass and 65,537 are refused.
        if (base::json_dump(request.body).size() > max_request_body_bytes)
            co_return base::Error::invalid(texts::body_too_large);
    }
    if (route->body_validator) {
        // A validator returns nothing to accept the body, or the sentence to refuse it with.
        if (auto refused = route->body_validator(request.body)) co_return base::Error::invalid(*refused);
    }

    // Passes a pointer into `request`, whose query must not be moved away because the response
    // filter needs it after the answer.
    auto url = backend_url(request.region, request.path, request.query ? &*request.query : nullptr);
    if (!url) co_return std::move(url).error();

    std::optional<base::SecretBuffer> token;
    if (route->requires_session) {
        token = session::session_token(request.region);
        if (!token) co_return base::Error::session_expired(texts::not_signed_in);
    }

    std::optional<base::Json> body;
    // The body is moved out here, which is why has_body was settled earlier.
    if (has_body) body = std::move(request.body);
    auto answer = co_await send_backend_request(app.runtime(), request.method, std::move(*url), std::move(token),
                                                std::move(body));
    if (!answer) co_return std::move(answer).error();

    if (!answer->ok()) {
        base::Error error = error_from_status(answer->status, answer->body);
        // Without a required session no token was sent, so a 401 says nothing about the player's
        // session and is only returned.
        if (route->requires_session && error.kind == base::ErrorKind::session_expired)
            expire_session(app, request.region);
        co_return error;
    }

    base::Json value = answer_json(answer->body);
    if (route->response_filter) {
        const QueryMap query = request.query ? *request.query : QueryMap{};
        // Filtering comes before stripping, so a sensitive member that a filter leaves or adds is
        // still removed.
        route->response_filter(value, query);
    }
    base::strip_sensitive_fields(value);
    co_return value;
}

base::Task<base::Result<base::Json>> api_post_internal(context::AppContext& app, base::Region region, std::string path,
                                                       base::Json body) {
    const ApiRoute* route = find_internal_post_route(path);
    if (!route) co_return base::Error::invalid(texts::not_on_allow_list);
    if (route->body_validator) {
        if (auto refused = route->body_validator(body)) co_return base::Error::invalid(*refused);
    }

    auto url = backend_url(region, path, nullptr);
    if (!url) co_return std::move(url).error();

    // Does not look at requires_session: an internal POST to a route open to everyone still stops
    // here without a session.
    std::optional<base::SecretBuffer> token = session::session_token(region);
    if (!token) co_return base::Error::session_expired(texts::not_signed_in);

    // Wrapped without a null check, so a null body is sent as JSON null, where api_request would
    // send none.
    std::optional<base::Json> sent(std::move(body));
    auto answer = co_await send_backend_request(app.runtime(), HttpMethod::POST, std::move(*url), std::move(token),
                                                std::move(sent));
    if (!answer) co_return std::move(answer).error();

    if (!answer->ok()) {
        base::Error error = error_from_status(answer->status, answer->body);
        // Needs no check of the route, since every request that gets this far carried the region's
        // token.
        if (error.kind == base::ErrorKind::session_expired) expire_session(app, region);
        co_return error;
    }
    co_return stripped_answer(answer->body);
}

base::Task<base::Result<base::Json>> api_get_internal(context::AppContext& app, base::Region region, std::string path,
                                                      std::optional<QueryMap> query) {
    const ApiRoute* route = find_api_route(HttpMethod::GET, path);
    if (!route) co_return base::Error::invalid(texts::not_on_allow_list);

    auto url = backend_url(region, path, query ? &*query : nullptr);
    if (!url) co_return std::move(url).error();

    std::optional<base::SecretBuffer> token;
    if (route->requires_session) {
        token = session::session_token(region);
        if (!token) co_return base::Error::session_expired(texts::not_signed_in);
    }

    std::optional<base::Json> no_body;
    auto answer = co_await send_backend_request(app.runtime(), HttpMethod::GET, std::move(*url), std::move(token),
                                                std::move(no_body));
    if (!answer) co_return std::move(answer).error();
    // On a session route the caller can get session_expired both from a missing token and from a
    // 401, so the kind alone does not show whether the backend was asked.
    if (!answer->ok()) co_return error_from_status(answer->status, answer->body);
    co_return stripped_answer(answer->body);
}

}  // namespace korvi::api
