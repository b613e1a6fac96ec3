#pragma once
// What the plain and the streaming HTTP client set up alike on libcurl: the shared connection, name
// and TLS session cache, the transfer's fixed security options, the test build's loopback routes and
// the request's header lines. Used only inside src/http.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "base/error.hpp"
#include "http/http_client.hpp"
#include "http/loopback_routes.hpp"

namespace korvi::http::detail {

/// Prints the client's build failure with `why` and aborts: a launcher without HTTPS cannot run.
[[noreturn]] void build_failed(std::string_view why);

std::string_view trim_ws(std::string_view s);

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool slist_add(Slist& list, const std::string& line);

/// libcurl's global set-up with the wiping allocators, then a share of connections, name lookups and
/// TLS sessions guarded by `locks` (CURL_LOCK_DATA_LAST mutexes). Aborts when any of it fails.
void* make_share(std::mutex* locks);

/// The options every transfer has: HTTPS only, no redirects, TLS 1.2 or later with the peer and host
/// checked, HTTP/2 over TLS, the user agent, no signals, the share. False when libcurl refused one.
bool set_fixed_options(CURL* c, const std::string& url, const std::string& user_agent, void* share);

/// In the test build, a host without a loopback entry when only loopback is allowed: the request
/// fails as unreachable before any connection.
std::optional<base::Error> loopback_refusal(const LoopbackRoutes* routes, const FetchUrl& url);

/// Whole real milliseconds of a time-out of `d` on the process clock, at least 1 (0 would mean none).
/// With the test build's loopback routes a scaled clock never squeezes it below two real seconds (or
/// `d` itself when shorter): a loopback TLS handshake on a busy test machine takes what it takes, whatever
/// the scale.
long real_timeout_ms(std::chrono::milliseconds d, const LoopbackRoutes* routes);

/// The test build's connect lines and CA bundle; `connect_to` must live until the transfer ends.
bool set_loopback_routes(CURL* c, const LoopbackRoutes* routes, Slist& connect_to);

/// libcurl writes a request once more, on a fresh connection, when a reused connection closes before
/// any answer arrives, even when the whole request had already gone out. That is harmless for GET and
/// HEAD only: for every other method a second write is refused and the transfer fails instead (the
/// server may have acted on the first). Redirects are never followed, so one request is one write.
struct SendOnce {
    bool repeat_safe = false;  // GET or HEAD
    unsigned writes = 0;
    bool refused = false;  // a second write was refused; the transfer ended with an abort
};

/// Installs `once` as the transfer's pre-request check; `once` must outlive the transfer.
bool set_send_once(CURL* c, SendOnce& once, std::string_view method);

/// The failure of a transfer whose second write was refused: the request went out, and the connection
/// closed before an answer came.
base::Error resend_refused_error();

/// The request's header lines and its bearer (the line built for it is wiped once copied).
bool add_request_headers(Slist& headers, const Request& request);

}  // namespace korvi::http::detail
