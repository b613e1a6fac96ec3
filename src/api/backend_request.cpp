/*
 * Builds a backend URL, sends the request and turns the answer into JSON or a command error. A
 * caller gets the URL from `backend_url`, passes it with an optional token and body to
 * `send_backend_request`, then reads a 2xx body with `answer_json` and any other answer with
 * `error_from_status`. `expire_session` clears a region's sign-in and then wakes the tasks that
 * depend on it. The wake-up signals and the chat hook are process-wide state kept in
 * function-local statics, so they exist from first use.
 */
#include "api/backend_request.hpp"

#include <atomic>

#include <array>
#include <utility>

#include "api/api_texts.hpp"
#include "api/backend_routes.hpp"
#include "context/app_context.hpp"
#include "config/app_config.hpp"
#include "base/utf8.hpp"
#include "http/http_client.hpp"
#include "session/session_secrets.hpp"
#include "session/session_store.hpp"

namespace korvi::api {

namespace {

constexpr std::string_view session_expired_event = "session:expired";
// Bounds text that comes from the server before it is put into an error.
constexpr std::size_t error_message_chars = 300;

// The enum value is used directly as an index into arrays of three signals, so the regions must
// keep the values 0, 1 and 2. A further region needs larger arrays.
std::size_t region_index(base::Region region) { return static_cast<std::size_t>(region); }

}  // namespace

// Works on raw bytes in one pass without recursion, so it can run before the parser. With a limit
// of 1, "[[1]]" is refused at the second bracket, when depth reaches 2. It does not pair bracket
// types or judge syntax; that is left to the parser.
bool nests_deeper_than(std::string_view bytes, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : bytes) {
        if (in_string) {
            // The character after a backslash is skipped whatever it is, so an escaped quote does
            // not end the string and a doubled backslash does not escape what follows.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Depth is raised before the comparison, so exactly `limit` levels pass.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Reached only at a depth above zero, so a stray closing bracket cannot wrap the
            // unsigned counter round.
            --depth;
        }
    }
    return false;
}

std::string region_base_url(base::Region region) {
    // The en host is the starting value, and bs and vc replace it.
    std::string_view host = config::hosts::portal_en;
    if (region == base::Region::bs) host = config::hosts::portal_bs;
    if (region == base::Region::vc) host = config::hosts::portal_vc;
    return "https://" + std::string(host);
}

base::Result<http::FetchUrl> backend_url(base::Region region, std::string_view path, const QueryMap* query) {
    // The address is checked before a query is added, so a refused path is reported ahead of a bad
    // query.
    auto url = http::check_fetch_url(region_base_url(region) + std::string(path));
    if (!url) return std::move(url).error();
    if (!query) return url;
    auto pairs = backend_query_pairs(*query);
    if (!pairs) return std::move(pairs).error();
    // The pairs were checked above; encoding them is left to `append_query`.
    url->append_query(*pairs);
    return url;
}

base::Task<base::Result<BackendAnswer>> send_backend_request(base::Runtime& runtime, HttpMethod method,
                                                             http::FetchUrl url,
                                                             std::optional<base::SecretBuffer> token,
                                                             std::optional<base::Json> body) {
    http::Request request(std::string(http_method_name(method)), std::move(url));
    request.headers.push_back({"Accept", "application/json"});
    if (token) {
        request.bearer = std::move(*token);
        // Moving from an optional leaves it engaged, so the emptied buffer is dropped explicitly
        // and does not stay in the coroutine frame during the transfer.
        token.reset();
    }
    // A given body is sent whatever the method. This has to be worked out before `body` is cleared
    // below.
    const bool sends_body = body || method == HttpMethod::POST || method == HttpMethod::PUT ||
                            method == HttpMethod::PATCH;
    if (sends_body) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = body ? base::json_dump(*body) : std::string("{}");
    } else {
        // A bodiless DELETE still goes out with an empty form body; keep libcurl's form content type off it.
        request.headers.push_back({"Content-Type", ""});
    }
    // The JSON is already serialized, so its tree is freed before the wait instead of living until
    // the answer arrives.
    body.reset();
    auto response = co_await http::http_client().send(runtime, std::move(request));
    if (!response) co_return std::move(response).error();
    co_return BackendAnswer{response->status, std::move(response->body)};
}

base::Json answer_json(std::string_view bytes) {
    // The depth check has to come before the parse and any later walk over the value. 128 levels
    // are read, 129 give null.
    if (bytes.empty() || nests_deeper_than(bytes, max_answer_depth)) return nullptr;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value,
    // which the next line maps to null.
    base::Json value = base::Json::parse(bytes, nullptr, false);
    if (value.is_discarded()) return nullptr;
    return value;
}

base::Error error_from_status(std::uint16_t status, std::string_view bytes) {
    base::ErrorKind kind = base::ErrorKind::server;
    // The single codes are tested before the 4xx range, which would otherwise claim them: 404
    // becomes not_found, 409 falls through to invalid, and 503 keeps the initial server kind.
    if (status == 401) kind = base::ErrorKind::session_expired;
    else if (status == 403) kind = base::ErrorKind::forbidden;
    else if (status == 404) kind = base::ErrorKind::not_found;
    else if (status == 428) kind = base::ErrorKind::needs_two_factor;
    else if (status == 429) kind = base::ErrorKind::rate_limited;
    else if (status >= 400 && status <= 499) kind = base::ErrorKind::invalid;

    std::optional<std::string> message;
    if (!bytes.empty()) {
        const base::Json parsed = base::Json::parse(bytes, nullptr, false);
        if (parsed.is_object()) {
            // The order gives "error" precedence. A member that is not a string is passed over, so
            // {"error":{},"message":"Full"} yields "Full".
            for (const char* key : {"error", "message"}) {
                auto it = parsed.find(key);
                if (it == parsed.end() || !it->is_string()) continue;
                message = std::string(base::first_chars(it->get_ref<const std::string&>(), error_message_chars));
                break;
            }
        }
    }
    if (!message) {
        if (kind == base::ErrorKind::not_found) message = std::string(texts::not_found);
        else if (kind == base::ErrorKind::rate_limited) message = std::string(texts::too_many_requests);
        else message = std::string(texts::server_answered) + std::to_string(status);
    }
    return base::Error(kind, *message, status);
}

void expire_session(context::AppContext& app, base::Region region) {
    // The token and the record go first, so that tasks woken below find the session already gone.
    session::forget_session_token(region);
    session::remove_session_meta(app, region);
    stream_wakeup(region).notify();
    request_chat_refresh();
    wake_phone_tasks();
    base::Json payload = base::Json::object();
    payload["region"] = std::string(base::region_code(region));
    app.emit(session_expired_event, payload);
}

base::WakeSignal& stream_wakeup(base::Region region) {
    // Created on first use and kept until the program ends, so the returned reference can be held.
    static std::array<base::WakeSignal, 3> signals;
    return signals[region_index(region)];
}

base::WakeSignal& phone_wakeup(base::Region region) {
    static std::array<base::WakeSignal, 3> signals;
    return signals[region_index(region)];
}

void wake_phone_tasks() {
    for (base::Region r : base::all_regions) phone_wakeup(r).notify();
}

namespace {
// Atomic because the hook may be installed on one thread while another asks for a refresh; it is
// null until then.
std::atomic<void (*)()>& chat_refresh_hook() {
    static std::atomic<void (*)()> hook{nullptr};
    return hook;
}
}  // namespace

void request_chat_refresh() {
    // The pointer is loaded once, so the one that was tested is the one that is called.
    if (auto hook = chat_refresh_hook().load()) hook();
}

void set_chat_refresh_hook(void (*hook)()) { chat_refresh_hook().store(hook); }

}  // namespace korvi::api
