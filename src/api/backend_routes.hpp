#pragma once
// The allow-list of backend routes. The interface reaches a region's backend only through requests that
// stand on this list, and the core's own calls (chat sign-in, in-game phone, friends import, presence)
// go through it too. The list lives in config/backend_routes.json and is generated into the build tree;
// its patterns are compiled once, on first use, and only read afterwards, so lookups need no lock.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/http_method.hpp"
#include "api/response_filters.hpp"
#include "base/field_checks.hpp"
#include "base/result.hpp"

namespace re2 {
class RE2;
}

namespace korvi::api {

using base::BodyValidator;

/// One row of the generated table.
struct RouteRow {
    HttpMethod method;
    std::string_view path_template;    // "/api/characters/{id}"
    BodyValidator body_validator;      // nullptr: the body is not checked
    std::string_view validator_name;   // empty when there is none
    ResponseFilter response_filter;    // nullptr: the answer is not filtered
    std::string_view filter_name;      // empty when there is none
    bool requires_session;             // false only for the public routes
};

/// A route with its compiled pattern. `requires_session` set: the request carries the region's session
/// token, is refused without one, and a 401 to it expires the session in the interface's gateway.
struct ApiRoute {
    std::size_t number;                // 1-based position in its list
    HttpMethod method;
    std::string_view path_template;
    const re2::RE2* pattern;           // anchored at both ends
    BodyValidator body_validator;
    std::string_view validator_name;
    ResponseFilter response_filter;
    std::string_view filter_name;
    bool requires_session;
};

/// Longest path any lookup considers, in bytes.
inline constexpr std::size_t max_route_path_bytes = 200;

/// The pattern text of a template: every "{id}" becomes "\d{1,10}", then every "{slug}" becomes
/// "[a-z0-9-]{1,120}", then "^" in front and "$" behind.
std::string route_pattern(std::string_view path_template);

/// The routes the interface may use, in lookup order.
std::span<const ApiRoute> api_routes();
/// The two POST routes that only the core's internal POST gateway may use.
std::span<const ApiRoute> internal_api_routes();

/// The first route whose method is `method` and whose pattern matches the whole `path`; nullptr when
/// none does, and always for a path over 200 bytes or holding ".." or "//".
const ApiRoute* find_api_route(HttpMethod method, std::string_view path);
/// The route of the internal POST gateway: the first POST route of `api_routes()` that matches, else the
/// first matching internal route, under the same path rules; nullptr when none matches.
const ApiRoute* find_internal_post_route(std::string_view path);

/// Whether `path` is a bug attachment image path, the only paths the image command may fetch.
bool is_bug_image_path(std::string_view path);

/// The pairs of a backend request's query, checked and in ascending key order, ready for
/// `http::FetchUrl::append_query`. Fails as `write_backend_query` does.
base::Result<std::vector<std::pair<std::string, std::string>>> backend_query_pairs(const QueryMap& query);

/// The URL query of a backend request in application/x-www-form-urlencoded form ("a=1&b=x+y"), pairs in
/// ascending key order; the empty text for an empty map. Fails with kind invalid:
/// "Too many query parameters" for more than 8 pairs; "Bad query parameter" for the first pair whose key
/// is not 1 to 24 ASCII letters or underscores, or whose value has more than 120 characters or a control
/// character.
base::Result<std::string> write_backend_query(const QueryMap& query);

}  // namespace korvi::api
