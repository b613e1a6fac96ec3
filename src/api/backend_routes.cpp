/*
 * Decides which backend paths may be requested and prepares their query strings. The generated
 * rows are compiled into two route lists on first use, one for the interface and one for internal
 * POST calls, and the find functions scan them in order after a cheap check of the path. The query
 * functions share one validator, `backend_query_pairs`, so the pair form and the written form
 * accept the same input. After their construction the lists are only read.
 */
#include "api/backend_routes.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <re2/re2.h>

#include "api/api_texts.hpp"
#include "api/body_validators.hpp"
#include "api/response_filters.hpp"
#include "api/vehicle_validators.hpp"
#include "api/backend_routes.inc"
#include "base/utf8.hpp"

namespace korvi::api {

namespace {

// Each route holds a raw pointer to an expression owned by `patterns`. The expressions sit behind
// unique_ptr, so moving the list or growing the vector leaves those pointers valid. The two
// vectors must live and die together.
struct RouteList {
    std::vector<std::unique_ptr<RE2>> patterns;
    std::vector<ApiRoute> routes;
};

RouteList build(std::span<const RouteRow> rows) {
    RouteList list;
    list.patterns.reserve(rows.size());
    list.routes.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RouteRow& s = rows[i];
        // The compiled expression is owned here first, and the route takes its address before
        // ownership moves into the list.
        auto re = std::make_unique<RE2>(route_pattern(s.path_template));
        if (!re->ok()) {
            // The list is fixed and checked when it is generated; this is a broken build.
            std::fputs("static route pattern\n", stderr);
            std::abort();
        }
        // The position is counted from 1, so the first row gets number 1.
        list.routes.push_back(ApiRoute{i + 1, s.method, s.path_template, re.get(), s.body_validator, s.validator_name,
                                       s.response_filter, s.filter_name, s.requires_session});
        list.patterns.push_back(std::move(re));
    }
    return list;
}

const RouteList& api_list() {
    // A local static is initialized once even when several threads arrive together; later callers
    // only read it.
    static const RouteList list = build(generated::api_route_rows);
    return list;
}

const RouteList& internal_list() {
    static const RouteList list = build(generated::internal_api_route_rows);
    return list;
}

const RE2& query_key_re() {
    static const RE2 re("^[a-zA-Z_]{1,24}$");
    return re;
}

// Runs before any pattern, so these rules hold for each route whatever its template says.
// "/api/a/../b" and "/api//a" are refused, and a path of exactly 200 bytes passes.
bool path_allowed(std::string_view path) {
    return path.size() <= max_route_path_bytes && path.find("..") == std::string_view::npos &&
           path.find("//") == std::string_view::npos;
}

// The order of the list settles overlaps. A segment "12" fits both the {id} and the {slug}
// pattern, so of two such templates with the same method the earlier one wins.
const ApiRoute* first_match(const RouteList& list, HttpMethod method, std::string_view path) {
    for (const ApiRoute& r : list.routes)
        if (r.method == method && RE2::FullMatch(path, *r.pattern)) return &r;
    return nullptr;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" stay, a space becomes "+",
// every other byte is written as "%XX".
void form_encode(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // The unsigned cast keeps bytes above 127 from turning into a negative index: "é" in UTF-8
        // is C3 A9 and becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
}

}  // namespace

// "/api/characters/{id}" becomes "^/api/characters/\d{1,10}$". Other template text enters the
// pattern unescaped, so regex characters in a template act as regex.
std::string route_pattern(std::string_view path_template) {
    std::string p(path_template);
    replace_all(p, "{id}", R"(\d{1,10})");
    replace_all(p, "{slug}", "[a-z0-9-]{1,120}");
    return "^" + p + "$";
}

std::span<const ApiRoute> api_routes() { return api_list().routes; }

std::span<const ApiRoute> internal_api_routes() { return internal_list().routes; }

const ApiRoute* find_api_route(HttpMethod method, std::string_view path) {
    if (!path_allowed(path)) return nullptr;
    return first_match(api_list(), method, path);
}

const ApiRoute* find_internal_post_route(std::string_view path) {
    if (!path_allowed(path)) return nullptr;
    // The public list is searched first, so an internal row is reached only when no interface POST
    // route fits.
    if (const ApiRoute* r = first_match(api_list(), HttpMethod::POST, path)) return r;
    return first_match(internal_list(), HttpMethod::POST, path);
}

bool is_bug_image_path(std::string_view path) {
    // The image name allows neither dots nor slashes, so a path cannot climb out of the
    // attachments folder. The extension must be lower case: "/api/bugs/12/attachments/ab_1.png"
    // passes, "ab_1.PNG" does not.
    static const RE2 re(R"(^/api/bugs/\d{1,10}/attachments/[A-Za-z0-9_-]{1,64}\.(png|jpg|jpeg|webp|gif)$)");
    return RE2::FullMatch(path, re);
}

base::Result<std::vector<std::pair<std::string, std::string>>> backend_query_pairs(const QueryMap& query) {
    // Counted first, so an oversized query is refused before any pair is examined.
    if (query.size() > 8) return base::Error::invalid(texts::too_many_query);
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(query.size());
    for (const auto& [key, value] : query) {
        // The encoding is checked before the characters are counted. An empty value passes; an
        // empty key does not, since the pattern needs at least one character.
        if (!RE2::FullMatch(key, query_key_re()) || !base::is_valid_utf8(value) || base::char_count(value) > 120 ||
            base::has_control_char(value))
            return base::Error::invalid(texts::bad_query);
        pairs.emplace_back(key, value);
    }
    return pairs;
}

base::Result<std::string> write_backend_query(const QueryMap& query) {
    auto pairs = backend_query_pairs(query);
    if (!pairs) return std::move(pairs).error();
    std::string out;
    for (const auto& [key, value] : *pairs) {
        // Each written pair leaves at least a key and "=", so an empty `out` marks the first pair.
        if (!out.empty()) out += '&';
        form_encode(out, key);
        out += '=';
        form_encode(out, value);
    }
    return out;
}

}  // namespace korvi::api
