/*
 * Signs a player in and out at a region's backend. api_login checks the input, passes the
 * throttle, sends the request and, on success, stores the token before the session record. It then
 * tries the same credentials on the regions that hold no token, where a failure does not change
 * its answer, and wakes the tasks that depend on a session. api_logout asks the server to revoke
 * the token and forgets the local session whatever the answer. Password and token texts are wiped
 * as soon as they have served, so the order of wipes and early returns matters.
 */
#include "account/sign_in.hpp"

#include <utility>

#include "account/account_texts.hpp"
#include "account/login_throttle.hpp"
#include "api/backend_request.hpp"
#include "context/app_context.hpp"
#include "base/clock.hpp"
#include "base/utf8.hpp"
#include "http/http_client.hpp"
#include "session/session_secrets.hpp"
#include "session/session_store.hpp"

namespace korvi::account {

namespace {

constexpr std::size_t min_identifier_chars = 2;
constexpr std::size_t max_identifier_chars = 120;
constexpr std::size_t max_username_chars = 64;
constexpr std::uint16_t two_factor_status = 428;

// Appends `text` as a JSON string (quotes included). Only '"', '\' and bytes below 0x20 are escaped;
// the text is valid UTF-8 already (it arrived as a JSON string).
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 0x0F];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// The escaped form of a text is at most six bytes per byte, plus the quotes.
std::size_t json_string_bound(std::string_view text) { return text.size() * 6 + 2; }

// The login request, its body moved in (the request wipes it when it is destroyed).
base::Result<http::Request> login_request(base::Region region, std::string body) {
    auto url = api::backend_url(region, login_path, nullptr);
    if (!url) {
        // No request takes the body over on this path, so the password in it has to be wiped here.
        base::wipe_string(body);
        return std::move(url).error();
    }
    http::Request request("POST", std::move(*url));
    request.headers.push_back({"Accept", "application/json"});
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(body);
    return request;
}

// Moves the answer's "token" text into a wiped buffer and wipes it in the answer. None when the
// answer is not an object with a text "token".
std::optional<base::SecretBuffer> take_token(base::Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    auto it = answer.find("token");
    if (it == answer.end() || !it->is_string()) return std::nullopt;
    auto& text = it->get_ref<std::string&>();
    base::SecretBuffer token(text);
    // The buffer was filled from this text, so the wipe must come after it.
    base::wipe_string(text);
    return token;
}

// Accepts an answer of any shape: without a text "username" the name keeps its default, and a
// longer one is cut to 64 characters.
session::SessionMeta meta_from_answer(const base::Json& me, bool persisted) {
    session::SessionMeta meta;
    if (me.is_object()) {
        auto name = me.find("username");
        if (name != me.end() && name->is_string())
            meta.username = std::string(base::first_chars(name->get_ref<const std::string&>(), max_username_chars));
        auto id = me.find("playerId");
        // A record without an id would not read back as a session record: 0 stands for "none".
        meta.player_id = session::player_id_or_zero(id == me.end() ? nullptr : &*id);
    }
    const std::int64_t now = base::now_unix_ms();
    // A clock set before 1970 gives a negative time, which would turn into a huge unsigned number,
    // so it is stored as 0.
    meta.issued_at_ms = now < 0 ? 0 : static_cast<std::uint64_t>(now);
    meta.persisted = persisted;
    return meta;
}

// Either sign is enough: status 428, or a true "needs2fa" under any other status, even a 2xx one.
bool needs_two_factor(std::uint16_t status, const base::Json& answer) {
    if (status == two_factor_status) return true;
    if (!answer.is_object()) return false;
    auto it = answer.find("needs2fa");
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

// Tries the same credentials on one other region. Only a 2xx answer with an acceptable token counts;
// anything else leaves the region as it was, silently.
base::Task<void> sign_in_other_region(context::AppContext& app, base::Region region, const LoginInput& input) {
    // The last argument adds "create":true, which the request to the player's chosen region leaves
    // out. input is only a reference, so the caller must keep it alive until this task has ended;
    // api_login does so by awaiting it at once.
    auto request = login_request(region, login_body(input.identifier, input.password, input.twofa, true));
    if (!request) co_return;
    auto response = co_await http::http_client().send(app.runtime(), std::move(*request));
    if (!response) co_return;
    // Any other status leaves a null value, in which take_token finds nothing, so the task ends
    // there.
    base::Json answer = response->status >= 200 && response->status <= 299 ? api::answer_json(response->body)
                                                                             : base::Json();
    base::wipe_string(response->body);
    auto token = take_token(answer);
    if (!token) co_return;
    auto persisted = session::store_session_token(region, token->view());
    if (!persisted) co_return;
    token.reset();
    const base::Json me = answer.value("me", base::Json());
    // Reached only once the token is stored, so a failed store leaves no session record without a
    // token.
    session::write_session_meta(app, region, meta_from_answer(me, *persisted));
    api::stream_wakeup(region).notify();
    base::Json payload = base::Json::object();
    payload["region"] = std::string(base::region_code(region));
    // Tells the interface about this extra region; the chosen one is reported by the result of
    // api_login instead.
    app.emit(signed_in_event, payload);
}

}  // namespace

// Length is judged after trimming and in characters, not bytes: " a " counts as one and is
// refused. The trimmed text is returned and is what gets sent.
base::Result<std::string> check_identifier(std::string_view identifier) {
    if (!base::is_valid_utf8(identifier)) return base::Error::invalid(texts::enter_identifier);
    std::string_view trimmed = base::trim_white_space(identifier);
    const std::size_t chars = base::char_count(trimmed);
    if (chars < min_identifier_chars || chars > max_identifier_chars || base::has_control_char(trimmed))
        return base::Error::invalid(texts::enter_identifier);
    return std::string(trimmed);
}

// The limit counts bytes, and nothing is trimmed, since spaces may belong to a password.
base::Status check_password(std::string_view password) {
    if (password.empty() || password.size() > max_password_bytes) return base::Error::invalid(texts::enter_password);
    return {};
}

// A missing or blank code gives none, so the body has no "twofa" member. " 123456 " gives
// "123456", while "12345" is refused.
base::Result<std::optional<std::string>> check_two_step_code(const std::optional<std::string>& code) {
    if (!code) return std::optional<std::string>();
    // Text that is not valid UTF-8 stays untrimmed and is then refused below, as it cannot be six
    // ASCII digits.
    std::string_view trimmed = base::is_valid_utf8(*code) ? base::trim_white_space(*code) : std::string_view(*code);
    if (trimmed.empty()) return std::optional<std::string>();
    if (trimmed.size() != 6) return base::Error::invalid(texts::code_six_digits);
    for (char c : trimmed)
        if (c < '0' || c > '9') return base::Error::invalid(texts::code_six_digits);
    return std::optional<std::string>(std::string(trimmed));
}

std::string login_body(std::string_view identifier, const base::SecretBuffer& password,
                       const std::optional<std::string>& twofa, bool create) {
    // The fixed parts take at most 50 bytes, so 64 plus the bounds covers the longest body.
    // Reserving it first keeps the string from growing, which would leave the password behind in a
    // freed, unwiped buffer.
    std::size_t bound = 64 + json_string_bound(identifier) + json_string_bound(password.view());
    if (twofa) bound += json_string_bound(*twofa);
    std::string body;
    body.reserve(bound);
    body += '{';
    if (create) body += "\"create\":true,";
    body += "\"identifier\":";
    append_json_string(body, identifier);
    body += ",\"password\":";
    append_json_string(body, password.view());
    if (twofa) {
        body += ",\"twofa\":";
        append_json_string(body, *twofa);
    }
    body += '}';
    return body;
}

base::Task<base::Result<base::Json>> api_login(context::AppContext& app, LoginInput input) {
    auto identifier = check_identifier(input.identifier);
    if (!identifier) co_return std::move(identifier).error();
    input.identifier = std::move(*identifier);
    if (auto ok = check_password(input.password.view()); !ok) co_return std::move(ok).error();
    auto code = check_two_step_code(input.twofa);
    if (!code) co_return std::move(code).error();
    input.twofa = std::move(*code);

    const base::Region region = input.region;
    // Comes after the input checks, so a mistyped form does not count. From here each early return
    // frees the attempt through its destructor, and only a 401 records a failure.
    auto attempt = failed_logins().begin(region, base::clock().monotonic_now());
    if (!attempt) co_return std::move(attempt).error();

    auto request = login_request(region, login_body(input.identifier, input.password, input.twofa, false));
    if (!request) co_return std::move(request).error();
    // The request, and with it the body's copy of the password, is wiped and released once the
    // transfer is over, before the answer is looked at.
    auto response = co_await http::http_client().send(app.runtime(), std::move(*request));
    if (!response) co_return std::move(response).error();

    const std::uint16_t status = response->status;
    base::Json answer = api::answer_json(response->body);
    // Judged before the status, so being asked for a code is not recorded as a failed login.
    if (needs_two_factor(status, answer)) {
        base::wipe_string(response->body);
        (void)take_token(answer);
        co_return base::Error(base::ErrorKind::needs_two_factor, texts::enter_code, two_factor_status);
    }
    if (status < 200 || status > 299) {
        base::Error error = api::error_from_status(status, response->body);
        // Other refusals, such as a 500, say nothing about the credentials and leave no failure
        // behind.
        if (status == 401) {
            attempt->release(base::clock().monotonic_now());
            error.kind = base::ErrorKind::bad_credentials;
        }
        co_return error;
    }
    base::wipe_string(response->body);
    auto token = take_token(answer);
    if (!token) co_return base::Error::server(texts::no_session_returned);
    auto persisted = session::store_session_token(region, token->view());
    // Wiped before the result is tested, so both outcomes drop it.
    token.reset();
    if (!persisted) co_return std::move(persisted).error();

    base::Json me = answer.contains("me") ? answer["me"] : base::Json();
    session::write_session_meta(app, region, meta_from_answer(me, *persisted));
    failed_logins().clear(region);
    // Given back before the other regions are tried, so their requests do not keep a place in this
    // region's count.
    attempt->release();

    for (base::Region other : base::all_regions) {
        if (other == region) continue;
        // A region that already has a token keeps its session.
        if (session::session_token(other)) continue;  // the copy is wiped at once
        // Awaited one after the other, so the player's answer waits for these regions too.
        co_await sign_in_other_region(app, other, input);
    }

    api::stream_wakeup(region).notify();
    api::request_chat_refresh();
    api::wake_phone_tasks();
    // Possible only now, because the loop above still needed the password.
    input.password.wipe();

    base::Json result = base::Json::object();
    result["me"] = std::move(me);
    result["persisted"] = *persisted;
    co_return result;
}

base::Task<base::Json> api_logout(context::AppContext& app, base::Region region) {
    bool revoked = false;
    std::optional<base::SecretBuffer> token = session::session_token(region);
    // Without a token nothing is sent and "revoked" stays false.
    if (token) {
        auto url = api::backend_url(region, logout_path, nullptr);
        if (url) {
            auto answer = co_await api::send_backend_request(app.runtime(), api::HttpMethod::POST, std::move(*url),
                                                             std::move(token), std::nullopt);
            // A 401 means the server no longer accepts the token, which counts as revoked; a
            // failed transfer does not.
            revoked = answer && (answer->ok() || answer->status == 401);
        }
        // Still holds the token when the URL could not be built.
        token.reset();
    }
    // Done whatever the server said, so signing out works offline as well.
    session::forget_session_token(region);
    session::remove_session_meta(app, region);
    api::stream_wakeup(region).notify();
    api::request_chat_refresh();
    api::wake_phone_tasks();
    base::Json result = base::Json::object();
    result["revoked"] = revoked;
    co_return result;
}

}  // namespace korvi::account
