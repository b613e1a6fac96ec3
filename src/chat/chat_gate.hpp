#pragma once
// The request gate: the only way a request reaches the chat service's REST API. A request names a route
// of the tables; the gate refuses anything the route does not allow before a byte is sent, expands the
// path, builds the URL on the chat host, sends the request on the shared HTTPS client with the
// launcher's identification header and, when the route needs it, the chat session token, and reads the
// answer. Every failure is a ChatError; nothing is retried except the single repair of an expired
// session in call_prepared_route.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "base/secret.hpp"
#include "chat/chat_error.hpp"
#include "chat/chat_routes.hpp"
#include "http/url_policy.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

/// Query pairs as the interface gives them.
using ChatQuery = std::map<std::string, std::string>;

inline constexpr std::size_t max_path_params = 8;
inline constexpr std::size_t max_path_param_bytes = 256;
inline constexpr std::size_t max_query_pairs = 8;
inline constexpr std::size_t max_query_value_chars = 200;
inline constexpr std::size_t max_gate_body_bytes = 65'536;

/// A request that passed every check, ready to send. The body is wiped when the request is dropped.
struct PreparedRequest {
    std::string path;                                        // the template with every placeholder replaced
    std::vector<std::pair<std::string, std::string>> query;  // ascending key order; empty: none
    std::optional<std::string> body;                         // compact JSON; none for routes without a body
    const RouteSpec* route = nullptr;

    PreparedRequest() = default;
    PreparedRequest(PreparedRequest&&) = default;
    PreparedRequest& operator=(PreparedRequest&&) = default;
    ~PreparedRequest();
};

/// The seven checks, in this order, the first failure answering (all kind invalid):
///   the route is upload-only: "Files are sent with korvichat_upload";
///   more than 8 parameters or one over 256 bytes: "That request has odd path parameters";
///   a count other than the route's placeholders: "That request has the wrong number of path parameters";
///   path expansion: a "{" without "}": "Bad route template"; a parameter that breaks its kind's rule, or
///   an emoji parameter that is only dots (it would climb out of the route's path): "A path parameter is
///   not valid"; emoji parameters are percent-encoded with upper-case hex;
///   query (when given): more than 8 pairs "Too many query parameters"; by ascending key, a key the route
///   does not take "That request does not take that query parameter", a value that is empty, over 200
///   characters or holds a control character "Bad query parameter";
///   a validated route: the body (null when none) written as compact JSON ("That request body could not be
///   read" when it cannot be), over min(max_body, 65,536) bytes "Request body is too large", then the
///   validator's sentence; the text is sent, "null" included;
///   a route without a validator given a body other than null: "That request takes no body".
/// Any thread.
ChatResult<PreparedRequest> prepare_request(const RouteSpec& route, const std::vector<std::string>& params,
                                            const std::optional<ChatQuery>& query, const base::Json& body);

/// "https://" + the chat host + `path`, checked by the fetch URL policy (its sentences and kinds), with
/// `query` appended form-urlencoded in its order.
ChatResult<http::FetchUrl> route_url(std::string_view path,
                                     const std::vector<std::pair<std::string, std::string>>& query);

/// Sends the request with "Accept: application/json", "X-Korvi-Client: launcher/<version>", the token
/// as bearer when given, and "Content-Type: application/json" only with a body; reads the answer with
/// its Retry-After hint through parse_answer. Transport failures keep the client's sentences.
/// Runs on: any runtime task.
base::Task<ChatResult<base::Json>> send_request(base::Runtime& runtime, PreparedRequest request,
                                                std::optional<base::SecretBuffer> token);

/// The launcher's own calls: the internal table first, then the public one ("not a Korvi Chat route"
/// for neither), prepared without a query; a route that needs the session without `token`: kind
/// session_expired "Korvi Chat is not signed in"; a route that does not is sent without it. No retry.
base::Task<ChatResult<base::Json>> call_route(context::AppContext& app, std::string name,
                                              std::vector<std::string> params, base::Json body,
                                              std::optional<base::SecretBuffer> token);

/// Sends a prepared request: without a token when the route needs no session; otherwise with the
/// current session's token (none published: session_expired "Korvi Chat is not signed in"). A 401 is
/// repaired once through ensure_chat_session and the request sent again with the session then current;
/// a 426 marks the client outdated; every error is returned. Runs on: any runtime task.
base::Task<ChatResult<base::Json>> call_prepared_route(context::AppContext& app, PreparedRequest request);

}  // namespace korvi::chat
