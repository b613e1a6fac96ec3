/*
 * Checks a request against its route, sends it over HTTPS and turns the reply or any failure into
 * a ChatResult. prepare_request does the checking and yields a PreparedRequest that points at its
 * RouteSpec; send_prepared then builds the URL and headers, awaits the client and hands the answer
 * to parse_answer. The three public senders all end in send_prepared and differ in their token:
 * send_request and call_route get it from the caller, while call_prepared_route reads the
 * published session before each attempt.
 */
#include "chat/chat_gate.hpp"

#include <algorithm>
#include <utility>

#include "base/text_helpers.hpp"
#include "base/utf8.hpp"
#include "chat/chat_session.hpp"
#include "chat/chat_sign_in.hpp"
#include "chat/chat_texts.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"
#include "http/http_client.hpp"

namespace korvi::chat {

namespace {

constexpr std::size_t max_emoji_chars = 64;
constexpr std::size_t join_key_chars = 22;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_sf(std::string_view p) { return base::parse_snowflake(p).has_value(); }

// Exactly 22 characters of letters, digits, "-" and "_", all of which can stand in a path segment
// without encoding.
bool is_join_key(std::string_view p) {
    if (p.size() != join_key_chars) return false;
    for (char c : p)
        if (!ascii_alnum(c) && c != '-' && c != '_') return false;
    return true;
}

// The limit counts characters, not bytes: 64 characters of four bytes each make 256 bytes, which
// still passes the byte limit checked earlier in prepare_request. UTF-8 is validated first because
// the loop below decodes the text.
bool is_emoji(std::string_view p) {
    if (p.empty() || !base::is_valid_utf8(p) || base::char_count(p) > max_emoji_chars) return false;
    // "." and ".." would be read as dot segments and move the request to another route.
    if (p == "." || p == "..") return false;
    std::size_t i = 0;
    while (i < p.size()) {
        // next_code_point moves i past the character it read, which is what ends the loop.
        const char32_t cp = base::next_code_point(p, i);
        if (base::is_control(cp) || base::is_white_space(cp) || cp == U'%' || cp == U'/' || cp == U'?' ||
            cp == U'\\')
            return false;
    }
    return true;
}

bool is_invite_code(std::string_view p) {
    if (p.size() < 8 || p.size() > 10) return false;
    for (char c : p)
        if (!ascii_alnum(c)) return false;
    return true;
}

bool param_fits(ParamKind kind, std::string_view p) {
    switch (kind) {
        case ParamKind::sf: return is_sf(p);
        case ParamKind::user: return p == "@me" || is_sf(p);
        case ParamKind::join: return is_join_key(p);
        case ParamKind::emoji: return is_emoji(p);
        case ParamKind::region: return p == "en" || p == "bs" || p == "vo";
        case ParamKind::code: return is_invite_code(p);
        case ParamKind::target_type: return p == "role" || p == "user";
    }
    // Reached only for a value outside the enumerators, which is refused. With no default case in
    // the switch, a compiler can warn when a new kind is left out.
    return false;
}

// Encodes byte by byte and leaves only the unreserved URL characters as they are, so a two-byte
// character such as é (C3 A9) becomes %C3%A9.
void append_percent_encoded(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        if (ascii_alnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            out += ch;
        } else {
            // char may be signed; without the cast a byte such as C3 would be negative and the
            // shift would give a negative index into hex.
            const auto b = static_cast<unsigned char>(ch);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
}

bool query_value_ok(std::string_view v) {
    if (v.empty() || !base::is_valid_utf8(v) || base::char_count(v) > max_query_value_chars) return false;
    return !base::has_control_char(v);
}

// The compact JSON text of `body` (members in ascending key order), or none when it cannot be written
// (text that is not UTF-8 is refused rather than patched up).
std::optional<std::string> compact_json(const base::Json& body) {
    // In strict mode dump throws on text that is not UTF-8. The catch takes every exception, so a
    // failed allocation also ends as none.
    try {
        return body.dump(-1, ' ', false, base::Json::error_handler_t::strict);
    } catch (...) {
        return std::nullopt;
    }
}

// The request is taken by reference across a suspension, so the caller has to keep it alive until
// the answer is in; the callers here hold it in their own coroutine frames. Nothing is retried at
// this level.
base::Task<ChatResult<base::Json>> send_prepared(base::Runtime& runtime, const PreparedRequest& request,
                                                 std::optional<base::SecretBuffer> token) {
    auto url = route_url(request.path, request.query);
    if (!url) co_return std::move(url).error();

    http::Request out(std::string(api::http_method_name(request.route->method)), std::move(*url));
    out.headers.push_back({"Accept", "application/json"});
    out.headers.push_back({"X-Korvi-Client", "launcher/" + std::string(config::app_version)});
    if (token) {
        // The token moves into the outgoing request and the optional is emptied, so this frame
        // does not hold on to it while it waits.
        out.bearer = std::move(*token);
        token.reset();
    }
    if (request.body) {
        out.headers.push_back({"Content-Type", "application/json"});
        // Copied rather than moved, because call_prepared_route may send the same request a second
        // time.
        out.body = *request.body;
    } else if (request.route->method != HttpMethod::GET) {
        // A bodiless POST, PUT, PATCH or DELETE: keep libcurl's form content type off it.
        out.headers.push_back({"Content-Type", ""});
    }
    auto answer = co_await http::http_client().send(runtime, std::move(out));
    if (!answer) co_return ChatError::from(answer.error());
    const auto hint = http::retry_after_ms(answer->headers);
    co_return parse_answer(answer->status, answer->body, hint);
}

// Walks arrays and objects recursively and wipes each string through a reference to the stored
// value, not a copy. Object keys and numbers are left as they are.
void wipe_json_texts(base::Json& value) {
    if (value.is_string()) base::wipe_string(value.get_ref<std::string&>());
    else if (value.is_array() || value.is_object())
        for (auto& v : value) wipe_json_texts(v);
}

}  // namespace

PreparedRequest::~PreparedRequest() {
    if (body) base::wipe_string(*body);
}

// The result keeps a pointer to route, so the route must outlive it. Sizes and the parameter count
// are checked before any expansion, and an early return drops whatever was built so far.
ChatResult<PreparedRequest> prepare_request(const RouteSpec& route, const std::vector<std::string>& params,
                                            const std::optional<ChatQuery>& query, const base::Json& body) {
    if (route.upload_only) return ChatError::invalid(texts::upload_only);
    if (params.size() > max_path_params) return ChatError::invalid(texts::odd_params);
    for (const std::string& p : params)
        if (p.size() > max_path_param_bytes) return ChatError::invalid(texts::odd_params);
    if (params.size() != route.param_kinds.size()) return ChatError::invalid(texts::param_count);

    PreparedRequest out;
    out.route = &route;
    out.path.reserve(route.path.size() + 48);
    std::size_t pos = 0;
    std::size_t index = 0;
    // Each round copies the literal text before a placeholder, then the parameter. A template
    // "/users/{id}/roles" with the user parameter "@me" gives "/users/" and "@me" here, and
    // "/roles" is added after the loop.
    while (pos < route.path.size()) {
        const std::size_t open = route.path.find('{', pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = route.path.find('}', open);
        if (close == std::string_view::npos) return ChatError::invalid(texts::bad_template);
        out.path.append(route.path.substr(pos, open - pos));
        // The count was compared with param_kinds, not with the template itself. A template with
        // more placeholders than kinds would otherwise read past the end of both vectors.
        if (index >= params.size()) return ChatError::invalid(texts::param_count);
        const ParamKind kind = route.param_kinds[index];
        const std::string& p = params[index];
        if (!param_fits(kind, p)) return ChatError::invalid(texts::bad_param);
        // The other kinds accept only text that can stand in a path unchanged, so emoji is the one
        // kind that needs encoding.
        if (kind == ParamKind::emoji) append_percent_encoded(out.path, p);
        else out.path += p;
        ++index;
        pos = close + 1;
    }
    out.path.append(route.path.substr(pos));

    if (query) {
        if (query->size() > max_query_pairs) return ChatError::invalid(texts::too_many_query);
        for (const auto& [key, value] : *query) {  // std::map: ascending byte order of the keys
            bool known = false;
            for (std::string_view k : route.query_keys) known = known || k == key;
            if (!known) return ChatError::invalid(texts::unknown_query);
            if (!query_value_ok(value)) return ChatError::invalid(texts::bad_query);
            // Stored unencoded; route_url leaves the encoding to append_query, and encoding here
            // as well would double it.
            out.query.emplace_back(key, value);
        }
    }

    // Having a validator is what marks a route as taking a body. The text is written first so that
    // the size check comes before the validator runs.
    if (route.validator) {
        auto text = compact_json(body);
        if (!text) return ChatError::invalid(texts::unreadable_body);
        // The smaller limit wins: a route allowing 100,000 bytes is held to 65,536, while one
        // allowing 2,000 stays at 2,000.
        const std::uint64_t limit = std::min<std::uint64_t>(route.max_body, max_gate_body_bytes);
        if (text->size() > limit) {
            // The text is not yet in out, so the destructor of PreparedRequest would not wipe it
            // on this return.
            base::wipe_string(*text);
            return ChatError::invalid(texts::body_too_large);
        }
        if (auto refused = route.validator(body)) {
            base::wipe_string(*text);
            return ChatError::invalid(*refused);
        }
        out.body = std::move(*text);
    } else if (!body.is_null()) {
        return ChatError::invalid(texts::takes_no_body);
    }
    return out;
}

ChatResult<http::FetchUrl> route_url(std::string_view path,
                                     const std::vector<std::pair<std::string, std::string>>& query) {
    auto url = http::check_fetch_url("https://" + std::string(config::hosts::chat) + std::string(path));
    if (!url) return ChatError::from(url.error());
    if (!query.empty()) url->append_query(query);
    return std::move(*url);
}

// The request is taken by value so that it lives in this coroutine's frame for as long as
// send_prepared refers to it.
base::Task<ChatResult<base::Json>> send_request(base::Runtime& runtime, PreparedRequest request,
                                                std::optional<base::SecretBuffer> token) {
    co_return co_await send_prepared(runtime, request, std::move(token));
}

base::Task<ChatResult<base::Json>> call_route(context::AppContext& app, std::string name,
                                              std::vector<std::string> params, base::Json body,
                                              std::optional<base::SecretBuffer> token) {
    // When both tables hold the same name, the internal route wins.
    const RouteSpec* route = find_internal_route(name);
    if (!route) route = find_route(name);
    if (!route) co_return ChatError::invalid(texts::not_a_route);
    auto prepared = prepare_request(*route, params, std::nullopt, body);
    // The launcher's own bodies carry proofs: their texts are wiped once the request text exists.
    wipe_json_texts(body);
    // Tested only after the wipe, so the texts of a refused body are wiped too.
    if (!prepared) co_return std::move(prepared).error();
    // A token given for a route that needs no session is dropped here and never reaches the
    // request.
    if (!route->needs_session) token.reset();
    else if (!token) co_return ChatError::make(base::ErrorKind::session_expired, texts::not_signed_in);
    co_return co_await send_prepared(app.runtime(), *prepared, std::move(token));
}

base::Task<ChatResult<base::Json>> call_prepared_route(context::AppContext& app, PreparedRequest request) {
    if (!request.route->needs_session) co_return co_await send_prepared(app.runtime(), request, std::nullopt);
    bool repaired = false;
    for (;;) {
        // Read again on every round, so the second attempt uses the session published after the
        // repair and not the refused one.
        auto current = current_chat_session();
        if (!current) co_return ChatError::make(base::ErrorKind::session_expired, texts::not_signed_in);
        // The handle stays held until the answer is in.
        auto result =
            co_await send_prepared(app.runtime(), request, base::SecretBuffer(current->session->token()));
        if (result) co_return result;
        const auto status = result.error().status;
        if (status == 401 && !repaired) {
            // Set before the repair, so a second 401 is returned instead of looping. When the
            // repair fails, the caller gets the original 401 rather than the reason the repair
            // failed.
            repaired = true;
            if (co_await ensure_chat_session(app, current->generation)) continue;
            co_return result;
        }
        if (status == 426) mark_client_outdated();
        co_return result;
    }
}

}  // namespace korvi::chat
