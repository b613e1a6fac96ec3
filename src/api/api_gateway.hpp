#pragma once
// The gateways to a region's backend that pass the allow-list of routes: the interface's generic request
// (`api_request`) and the core's own internal GET and POST calls. Anything that matches no route is
// refused before a byte is sent; a route's body validator runs before the request is built; answers lose
// every sensitive member before they are handed on.

#include <optional>
#include <string>

#include "api/backend_routes.hpp"
#include "api/http_method.hpp"
#include "api/response_filters.hpp"
#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "base/region.hpp"
#include "base/result.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::api {

/// Largest request body the interface may send, in bytes of compact JSON.
inline constexpr std::size_t max_request_body_bytes = 65'536;

/// One request of the interface, as "api_request" reads it.
struct ApiRequest {
    base::Region region = base::Region::en;
    HttpMethod method = HttpMethod::GET;
    std::string path;
    std::optional<QueryMap> query;  // none: no query
    base::Json body;                // null: no body
};

/// The interface's request, in this order, the first failure answering:
///   no route for the method and path: invalid "That request is not available in the launcher";
///   a body that is not an object: invalid "Request body must be an object";
///   a body over 65,536 bytes of compact JSON: invalid "Request body is too large";
///   the route's validator (given the body, or null): invalid with its sentence;
///   the URL and query rules of backend_url: their sentences;
///   a route that requires a session and none for the region: session_expired "Not signed in".
/// Only then is the request sent, with the bearer token only on routes that require a session. An answer
/// outside 200..299 is error_from_status's error; a 401 on a route that requires a session expires the
/// region's session first. A 2xx answer is read with answer_json, trimmed by the route's response filter
/// (given the query, or an empty one) and stripped of sensitive members. Runs on: a runtime task.
base::Task<base::Result<base::Json>> api_request(context::AppContext& app, ApiRequest request);

/// The core's own POST: the first POST route of the allow-list for `path`, else one of the two internal
/// routes, under the same path rules; none: invalid "not on the allow-list". The route's validator checks
/// `body` (its sentence, kind invalid). The session is required whatever the route says: none gives
/// session_expired "Not signed in" and sends nothing. `body` is always sent as JSON. A 401 expires the
/// region's session before its error is returned. A 2xx answer is read with answer_json and stripped of
/// sensitive members; no response filter runs. Runs on: a runtime task.
base::Task<base::Result<base::Json>> api_post_internal(context::AppContext& app, base::Region region, std::string path,
                                                       base::Json body);

/// The core's own GET: the first GET route of the allow-list for `path`; none: invalid "not on the
/// allow-list". The URL and query follow backend_url. The token goes only to routes that require a
/// session; none there gives session_expired "Not signed in". An answer outside 200..299 is
/// error_from_status's error as it is: a 401 here never expires the session. A 2xx answer is read with
/// answer_json and stripped of sensitive members; no response filter runs. Runs on: a runtime task.
base::Task<base::Result<base::Json>> api_get_internal(context::AppContext& app, base::Region region, std::string path,
                                                      std::optional<QueryMap> query);

}  // namespace korvi::api
