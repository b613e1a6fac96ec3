#pragma once
// The request core of every call the launcher makes to a region's backend (the account portal of that
// region): its base address, the request URL with its checked query, the request itself, the reading of
// a 2xx answer, the mapping of every other answer to a command error, and the session expiry that follows
// a rejected token. The per-region wake-up signals of the notification stream and the phone tasks live
// here too; sign-in, sign-out, expiry and saving the preferences notify them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/http_method.hpp"
#include "api/response_filters.hpp"
#include "base/async.hpp"
#include "base/async_sync.hpp"
#include "base/json_strict.hpp"
#include "base/region.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "http/url_policy.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::api {

/// Deepest nesting of arrays and objects a backend answer may have and still be read.
inline constexpr std::size_t max_answer_depth = 128;

/// Whether the arrays and objects of `bytes` nest deeper than `limit`. Brackets inside strings do not
/// count. Writing or converting a value recurses once per level, so a deeper answer is not read at all.
bool nests_deeper_than(std::string_view bytes, std::size_t limit);

/// A backend's answer: the HTTP status and at most 4 MiB of body bytes.
struct BackendAnswer {
    std::uint16_t status = 0;
    std::string body;

    bool ok() const { return status >= 200 && status <= 299; }
};

/// "https://" and the region's account-portal host, with no path and no trailing slash. Never fails.
std::string region_base_url(base::Region region);

/// The request URL: the region's base URL joined with `path` as given (callers pass a backend path
/// beginning "/api/"), checked by the fetch URL policy (its sentences, unchanged), then the query pairs
/// appended form-urlencoded in ascending key order. `query` null: no query. Query failures, kind invalid:
/// "Too many query parameters" (more than 8 pairs), "Bad query parameter" (a key that is not 1 to 24
/// ASCII letters or underscores, a value over 120 characters or with a control character). Any thread.
base::Result<http::FetchUrl> backend_url(base::Region region, std::string_view path, const QueryMap* query);

/// Sends one request through the shared HTTPS client with "Accept: application/json". With a token, the
/// Bearer authorization header (the token is wiped with the request). With a body, compact JSON with
/// "Content-Type: application/json"; without one, POST, PUT and PATCH send {} and GET and DELETE nothing.
/// Answers the status and the capped body; fails with the client's sentences (offline "Could not reach
/// the server", "The server took too long to answer"; server "The connection failed", "The server sent
/// too much data"). Runs on: any runtime task; the transfer runs on the blocking pool.
base::Task<base::Result<BackendAnswer>> send_backend_request(base::Runtime& runtime, HttpMethod method,
                                                             http::FetchUrl url,
                                                             std::optional<base::SecretBuffer> token,
                                                             std::optional<base::Json> body);

/// The body of a 2xx answer as JSON: null for an empty body, for anything that is not one whole JSON
/// value, and for a value nested deeper than max_answer_depth. Never fails.
base::Json answer_json(std::string_view bytes);

/// The command error of an answer outside 200..299. The message is the body's "error" text, else its
/// "message" text (an object's members only), cut to 300 characters; without one: "Not found" for 404,
/// "Too many requests, wait a moment and try again" for 429, else "The server answered <status>".
/// Kind: 401 session_expired, 403 forbidden, 404 not_found, 428 needs_two_factor, 429 rate_limited,
/// other 4xx invalid, anything else server. The status is always carried. Never fails.
base::Error error_from_status(std::uint16_t status, std::string_view bytes);

/// Signs the region out after the backend rejected its token, in this order: forgets the token (cache
/// and credential store), removes its record from "sessions.json", wakes the region's notification
/// stream, asks the chat client for a fresh sign-in, wakes every phone task, then emits
/// "session:expired" {"region"} to every window. Every step tolerates repetition. Never fails. Any thread.
void expire_session(context::AppContext& app, base::Region region);

/// The region's notification-stream wake-up signal (one pending wake-up at most). Any thread.
base::WakeSignal& stream_wakeup(base::Region region);
/// The region's phone-task wake-up signal (one pending wake-up at most). Any thread.
base::WakeSignal& phone_wakeup(base::Region region);
/// Notifies the phone wake-up signals of en, bs and vc, in that order. Any thread.
void wake_phone_tasks();

/// Asks the chat client to derive its sign-in again from the sessions that remain: calls the hook the
/// chat client installed, nothing before that. Any thread; never waits.
void request_chat_refresh();
/// Installs the chat client's refresh request (the chat commands do this when they are registered).
void set_chat_refresh_hook(void (*hook)());

}  // namespace korvi::api
